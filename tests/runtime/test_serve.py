import json
import os
import shutil
import signal
import socket
import time
from pathlib import Path

import httpx
import pytest
from qorva import database
from qorva.embedded import DATABASE, USER
from sqlalchemy.engine import URL

AS_ORDINARY_USER = ["unshare", "--user", "--map-user=1000", "--map-group=1000"]
users = ["as root", "as an ordinary user"] if os.geteuid() == 0 else ["as an ordinary user"]


def embedded_url(home: Path) -> URL:
    """The address of the embedded server that `qorva serve` runs for this home."""
    password = (home / "postgres.password").read_text().strip()
    query = {"host": str(home / "run")}
    return URL.create(database.DRIVER, USER, password, database=DATABASE, query=query)


def postmaster(home: Path) -> int | None:
    """The pid of a server that still works on this home's data, if any."""
    data = home / "pgdata"
    try:
        pid = int((data / "postmaster.pid").read_text().split()[0])
        return pid if os.readlink(f"/proc/{pid}/cwd") == str(data.resolve()) else None
    except (FileNotFoundError, IndexError, ValueError, OSError):
        return None


def gone(pid: int, timeout: float = 30) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split(") ")[-1].startswith("Z"):
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


def serve(start_qorva, home: Path, port: int, prefix=()):
    qorva = start_qorva("serve", "--home", str(home), "--port", str(port), prefix=prefix)
    qorva.wait_until_healthy(f"http://127.0.0.1:{port}")
    return qorva


def query(home: Path, sql: str):
    with database.connect(embedded_url(home), autocommit=True) as connection:
        cursor = connection.execute(sql)
        return cursor.fetchall() if cursor.description else None


@pytest.mark.parametrize("user", users)
def test_second_start_keeps_the_data(tmp_path, start_qorva, unused_port, user):
    home = tmp_path / "home"
    prefix = AS_ORDINARY_USER if user == "as an ordinary user" and os.geteuid() == 0 else []

    first = serve(start_qorva, home, unused_port, prefix)
    assert f"Qorva: http://127.0.0.1:{unused_port}\n" in first.output
    assert httpx.get(f"http://127.0.0.1:{unused_port}/").status_code == 200
    secrets = (home / ".streamlit" / "secrets.toml").read_text()
    query(home, "insert into param values ('kept', 'sim')")
    pid = postmaster(home)
    assert first.stop(signal.SIGINT) == 0  # Ctrl+C
    assert gone(pid) and postmaster(home) is None

    second = serve(start_qorva, home, unused_port, prefix)
    assert query(home, "select value from param where key = 'kept'") == [("sim",)]
    assert (home / ".streamlit" / "secrets.toml").read_text() == secrets
    pid = postmaster(home)
    assert second.stop(signal.SIGTERM) == 0
    assert gone(pid)


@pytest.mark.parametrize("killed", ["qorva", "qorva and its database"])
def test_after_kill_9_the_next_start_takes_over(tmp_path, start_qorva, unused_port, killed):
    home = tmp_path / "home"
    first = serve(start_qorva, home, unused_port)
    query(home, "insert into param values ('kept', 'sim')")
    leftover = postmaster(home)
    first.process.kill()
    first.process.wait()
    if killed == "qorva":
        assert postmaster(home) == leftover  # still serving, nobody's child
    else:
        os.kill(leftover, signal.SIGKILL)
        assert gone(leftover)

    second = serve(start_qorva, home, unused_port)
    assert query(home, "select value from param") == [("sim",)]
    if killed == "qorva":
        assert postmaster(home) == leftover  # taken over, not started twice
    current = postmaster(home)
    assert second.stop() == 0
    assert gone(current) and gone(leftover)


def damaged_secrets(home: Path, port: int):
    secrets = home / ".streamlit" / "secrets.toml"
    secrets.parent.mkdir(parents=True)
    secrets.write_text('[qorva]\ncode_key = "unterminated\n')
    return f"qorva: {secrets} is not valid TOML: "


def taken_port(home: Path, port: int):
    return f"qorva: port {port} on 127.0.0.1 is not free: Address already in use"


def wrong_database(home: Path, port: int):
    secrets = home / ".streamlit" / "secrets.toml"
    secrets.parent.mkdir(parents=True)
    secrets.write_text(
        '[connections.postgresql]\nhost = "127.0.0.1"\n'
        f'port = {port}\ndatabase = "nowhere"\nusername = "someone"\npassword = "hunter2-x"\n'
    )
    return f"qorva: cannot reach the database at 127.0.0.1:{port}/nowhere: "


@pytest.mark.parametrize("arrange", [damaged_secrets, taken_port, wrong_database])
def test_failures_give_one_clear_line(tmp_path, start_qorva, unused_port, arrange):
    home = tmp_path / "home"
    expected = arrange(home, unused_port)
    settings = {p: p.read_bytes() for p in home.glob(".streamlit/*")}
    with socket.socket() as holder:
        if arrange is taken_port:
            holder.bind(("127.0.0.1", unused_port))
            holder.listen()
        qorva = start_qorva("serve", "--home", str(home), "--port", str(unused_port))
        code = qorva.process.wait(60)

    lines = qorva.output.strip().splitlines()
    assert code == 2
    assert len(lines) == 1 and lines[0].startswith(expected), qorva.output
    assert "hunter2" not in qorva.output
    if arrange is damaged_secrets:
        assert {p: p.read_bytes() for p in settings} == settings
    assert not (home / "pgdata").exists()


def test_the_secrets_file_is_never_served(installation, server):
    key = installation.secrets["qorva"]["code_key"]
    paths = [
        "/.streamlit/secrets.toml",
        "/app/static/../.streamlit/secrets.toml",
        "/app/static/%2e%2e/.streamlit/secrets.toml",
        "/static/../../.streamlit/secrets.toml",
        "/secrets.toml",
    ]
    for path in paths:
        assert key not in httpx.get(server + path).text


def health(port: int) -> tuple[int, str]:
    try:
        response = httpx.get(f"http://127.0.0.1:{port}/_stcore/health", timeout=5)
    except httpx.HTTPError as error:
        return 0, str(error)
    return response.status_code, response.text


def until(condition, timeout: float):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.2)
    return None


def kept(home: Path) -> bool:
    try:
        return query(home, "select value from param where key = 'kept'") == [("sim",)]
    except database.psycopg.OperationalError:
        return False


def test_a_stopped_embedded_server_is_started_again(tmp_path, start_qorva, unused_port):
    home = tmp_path / "home"
    qorva = serve(start_qorva, home, unused_port)
    query(home, "insert into param values ('kept', 'sim')")

    killed = postmaster(home)
    os.kill(killed, signal.SIGKILL)
    started = time.monotonic()
    assert gone(killed)
    assert until(lambda: kept(home), 10)
    assert time.monotonic() - started < 10
    assert until(lambda: health(unused_port) == (200, "ok"), 5)
    assert "the embedded PostgreSQL stopped; starting it again" in qorva.output
    # said once the start has returned, which may be a moment after the database answers
    assert until(lambda: "the embedded PostgreSQL runs again" in qorva.output, 10)

    # A data folder it cannot read: it stays down, and the health address says so.
    (home / "pgdata").chmod(0o000)
    try:
        os.kill(postmaster(home), signal.SIGKILL)
        assert until(lambda: health(unused_port)[0] == 503, 10)
        assert health(unused_port) == (503, "not ok: the system database does not answer")
        # The database's silence may be seen a look before the stopped server is: the failed
        # start is said at that next look.
        assert until(lambda: "did not start again" in qorva.output, 10)
    finally:
        (home / "pgdata").chmod(0o700)
    assert until(lambda: health(unused_port) == (200, "ok"), 15)
    assert qorva.stop(signal.SIGTERM) == 0


@pytest.mark.parametrize("harm", ["killed twice", "its socket folder removed"])
def test_the_watch_brings_back_a_server_whatever_it_finds(tmp_path, harm):
    from qorva import supervise
    from qorva.embedded import EmbeddedPostgres

    home = tmp_path / "home"
    with EmbeddedPostgres(home) as embedded:
        watcher = supervise.Watcher(embedded.url, embedded)
        for _ in range(2):
            killed = postmaster(home)
            os.kill(killed, signal.SIGKILL)
            assert gone(killed)
            if harm == "its socket folder removed":
                shutil.rmtree(home / "run")
            assert until(lambda: watcher.look() or watcher.reachable, 20)
            with database.connect(embedded.url) as connection:
                assert connection.execute("select 1").fetchone() == (1,)


def test_the_server_answers_on_its_own_routes_beside_the_frameworks(server):
    # The login cookie's route is there, and refuses a code it did not give.
    answer = httpx.post(f"{server}/_qorva/login", content="not-a-code")
    assert answer.status_code == 403 and "set-cookie" not in answer.headers
    assert httpx.get(f"{server}/_stcore/health").text == "ok"
    assert httpx.get(f"{server}/users").status_code == 200


@pytest.mark.parametrize("command", ["serve", "migrate"])
@pytest.mark.parametrize(
    "secrets",
    [
        # The connection example of the documentation, with no [qorva] table.
        "[connections.postgresql]\nurl = {url}\n",
        # The keys' table with code_key left out.
        '[qorva]\npackage_key = "p"\n\n[connections.postgresql]\nurl = {url}\n',
    ],
)
def test_no_new_code_key_is_made_while_the_database_holds_enciphered_texts(
    installation, tmp_path, start_qorva, unused_port, command, secrets
):
    home = tmp_path / "home"
    (home / ".streamlit").mkdir(parents=True)
    file = home / ".streamlit" / "secrets.toml"
    file.write_text(secrets.format(url=json.dumps(installation.url)))
    written = file.read_bytes()
    with installation.connect() as connection:
        connection.execute(
            "insert into triggers (triggername, triggercode) values ('cifrada', %s) returning id",
            ["{CRYPT2}|\nAbc"],
        )
        try:
            args = [command, "--home", str(home)]
            qorva = start_qorva(
                *args, *(["--port", str(unused_port)] if command == "serve" else [])
            )
            code = qorva.process.wait(60)
        finally:
            connection.execute("delete from triggers where triggername = 'cifrada'")
    lines = qorva.output.strip().splitlines()
    assert code == 2
    assert len(lines) == 1 and "has no [qorva] code_key" in lines[0], qorva.output
    assert "(triggers.triggercode)" in lines[0]
    assert file.read_bytes() == written


def test_where_enciphered_texts_are_found(installation):
    url = database.normalize(installation.url)
    with installation.connect() as connection:
        assert database.enciphered_texts(url) is None
        for sql, found in [
            ("insert into param (key, value) values ('sys_GEMINI_API_KEY', 'AQxyz')", "param"),
            ("insert into tasks (name, command) values ('cifrada', '{CRYPT2}|\nA')", "tasks."),
            (
                "with made as (insert into report (name) values ('cifrada') returning id)"
                " insert into report_datasource (reportid, name, tmpsqlquery)"
                " select id, 'q', '{CRYPT2}|\nA' from made",
                "report_datasource.tmpsqlquery",
            ),
        ]:
            connection.execute(sql)
            try:
                assert database.enciphered_texts(url).startswith(found)
            finally:
                connection.execute(
                    "delete from param where key = 'sys_GEMINI_API_KEY';"
                    "delete from tasks where name = 'cifrada';"
                    "delete from report where name = 'cifrada'"
                )


@pytest.mark.parametrize(
    "home",
    [
        "var",
        "com espaço",
        "it's",
        'aspas "duplas"',
        "; rm -rf nada",
        "a'b\"c d",
        "preço $b",
        "$(HOME)",
        "a`id`",
        "linha\nnova",
    ],
)
def test_make_run_hands_the_home_on_as_one_word(home):
    import shlex
    import subprocess

    repo = Path(__file__).resolve().parents[2]
    shown = subprocess.run(
        [
            "make",
            "-n",
            "--no-print-directory",
            "-C",
            str(repo),
            "run",
            f"HOME_DIR={home}",
            "HOST=127.0.0.1",
            "PORT=8600",
        ],
        capture_output=True,
        text=True,
        timeout=60,
    )
    # The recipe from its command on, as the shell reads it (a quoted newline included).
    words = shlex.split(shown.stdout[shown.stdout.index(" -m qorva serve ") :])
    assert words[words.index("--home") + 1] == home
    assert words[-4:] == ["--host", "127.0.0.1", "--port", "8600"]


# (the first signal, the one a hurried user then sends again and again until the process ends)
STOPS = {
    "SIGINT": (signal.SIGINT, None),
    "SIGTERM": (signal.SIGTERM, None),
    "SIGHUP": (signal.SIGHUP, None),
    "SIGINT, then SIGINT until it ends": (signal.SIGINT, signal.SIGINT),
    "SIGTERM, then SIGINT until it ends": (signal.SIGTERM, signal.SIGINT),
    "SIGHUP, then SIGTERM until it ends": (signal.SIGHUP, signal.SIGTERM),
}


@pytest.mark.parametrize(("stop", "again"), STOPS.values(), ids=STOPS.keys())
def test_a_start_says_one_line_and_every_stop_is_as_quiet(
    tmp_path, start_qorva, unused_port, stop, again
):
    home = tmp_path / "home"
    (home / ".streamlit").mkdir(parents=True)
    (home / ".streamlit" / "config.toml").write_text('[server]\nbaseUrlPath = "/painel/"\n')
    qorva = start_qorva("serve", "--home", str(home), "--port", str(unused_port))
    qorva.wait_until_healthy(f"http://127.0.0.1:{unused_port}/painel")
    pid = postmaster(home)
    qorva.process.send_signal(stop)
    deadline = time.monotonic() + 60
    while again is not None and qorva.process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.03)  # each instant of the stop, the interpreter's own end included
        if qorva.process.poll() is None:
            qorva.process.send_signal(again)
    assert qorva.stop(stop) == 0
    assert gone(pid)
    said = [line for line in qorva.output.splitlines() if line.strip()]
    assert said == [f"Qorva: http://127.0.0.1:{unused_port}/painel"]
