import os
import pwd
import shutil
import stat
import subprocess
import time
from pathlib import Path

import psycopg
import pytest
from qorva import database
from qorva import embedded as embedded_module
from qorva.embedded import EmbeddedPostgres, programs
from qorva.errors import QorvaError


def postmaster_pid(data: Path) -> int:
    return int((data / "postmaster.pid").read_text().split()[0])


def listening_inodes() -> set[str]:
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            inodes.update(line.split()[9] for line in f)
    return inodes


def test_accents_compare_alike_under_the_c_locale(embedded):
    with database.connect(embedded.url) as connection:
        row = connection.execute(
            "select 'Ç' ilike 'ç', upper('ação'), lower('ÉÀÕ'), 'São Paulo' ilike '%SÃO%'"
        ).fetchone()
    assert row == (True, "AÇÃO", "éàõ", True)


def test_server_is_private_to_its_owner(embedded):
    socket_dir = Path(embedded.url.query["host"])
    assert stat.S_IMODE(socket_dir.stat().st_mode) == 0o700
    assert stat.S_IMODE(embedded.password_file.stat().st_mode) == 0o600
    assert stat.S_IMODE(embedded.data.stat().st_mode) == 0o700

    # No password, no entry.
    with pytest.raises(psycopg.OperationalError, match="password"):
        psycopg.connect(host=str(socket_dir), dbname="qorva", user="qorva", connect_timeout=5)

    # No TCP socket among the server's open files.
    with database.connect(embedded.url) as connection:
        assert connection.execute("show listen_addresses").fetchone() == ("",)
    pid = postmaster_pid(embedded.data)
    sockets = {
        os.readlink(f"/proc/{pid}/fd/{fd}")[8:-1]
        for fd in os.listdir(f"/proc/{pid}/fd")
        if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
    }
    assert sockets and not sockets & listening_inodes()


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("setpriv"), reason="needs root")
def test_other_local_users_cannot_reach_the_socket(embedded):
    psql = programs() / "psql"
    socket_dir = embedded.url.query["host"]
    as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    result = subprocess.run(
        [*as_nobody, str(psql), "-w", "-h", socket_dir, "-U", "qorva", "-c", "select 1", "qorva"],
        capture_output=True,
        text=True,
    )
    assert result.returncode != 0
    assert f'socket "{socket_dir}/.s.PGSQL.5432" failed: Permission denied' in result.stderr


def test_stale_pid_file_and_long_home_path(tmp_path):
    # Deep enough that the socket cannot live inside the installation.
    home = tmp_path / ("deep-" * 12) / "home"
    server = EmbeddedPostgres(home)
    url = server.start()
    try:
        socket_dir = Path(url.query["host"])
        assert not socket_dir.is_relative_to(home)
        assert stat.S_IMODE(socket_dir.stat().st_mode) == 0o700
        with database.connect(url, autocommit=True) as connection:
            connection.execute("create table kept (n int); insert into kept values (7)")
    finally:
        server.stop()
    assert not socket_dir.exists()

    # A pid file naming a live process that is no server of ours (this one).
    (home / "pgdata" / "postmaster.pid").write_text(f"{os.getpid()}\n{home / 'pgdata'}\n")
    with EmbeddedPostgres(home) as again:
        with database.connect(again.url) as connection:
            assert connection.execute("select n from kept").fetchall() == [(7,)]


def test_a_second_owner_of_the_same_installation_is_refused(embedded):
    with pytest.raises(QorvaError, match="in use by another qorva process"):
        EmbeddedPostgres(embedded.home).start()


@pytest.mark.skipif(os.geteuid() != 0 or not shutil.which("setpriv"), reason="needs root")
def test_root_without_user_namespaces_runs_the_server_as_nobody(tmp_path, monkeypatch):
    home = tmp_path / "home"
    with monkeypatch.context() as patch:
        patch.setattr(embedded_module, "_user_namespace", lambda: None)
        with EmbeddedPostgres(home) as server:
            assert (home / "pgdata").stat().st_uid == pwd.getpwnam("nobody").pw_uid
            with database.connect(server.url, autocommit=True) as connection:
                connection.execute("create table kept (n int); insert into kept values (7)")
                assert connection.execute("select 'Ç' ilike 'ç'").fetchone() == (True,)

    # With user namespaces back, the files return to their owner and nothing is lost.
    with EmbeddedPostgres(home) as server:
        assert (home / "pgdata").stat().st_uid == 0
        with database.connect(server.url) as connection:
            assert connection.execute("select n from kept").fetchall() == [(7,)]


def test_a_failing_statement_leaves_no_value_in_the_log(embedded):
    with database.connect(embedded.url, autocommit=True) as connection:
        connection.execute("create table if not exists logged (id int primary key, note text)")
        connection.execute("insert into logged values (1, 'x') on conflict do nothing")
        for statement in (
            "insert into logged values (1, 'segredo-do-cliente')",
            "select 'segredo-do-cliente'::int",
        ):
            with pytest.raises(psycopg.Error):
                connection.execute(statement)
        connection.execute("checkpoint")  # a line of the server's own life, logged
    time.sleep(0.3)  # the server writes its log on its own time
    text = embedded.log_file.read_text(errors="replace")
    assert "checkpoint" in text
    assert "segredo" not in text and "STATEMENT" not in text and "duplicate" not in text


def test_the_log_is_rotated_by_size_and_the_server_goes_on_writing_it(embedded, monkeypatch):
    from qorva import supervise

    monkeypatch.setattr(embedded_module, "LOG_BYTES", 20_000)
    log = embedded.log_file
    for round in range(embedded_module.LOG_FILES_KEPT + 2):
        with open(log, "ab") as grow:  # as a server writes when it has much to say
            grow.write(f"line of round {round}\n".encode() * 2000)
        supervise.Watcher(embedded.url, embedded).look()
        assert log.stat().st_size <= 20_000
    kept = sorted(path.name for path in log.parent.glob("postgresql.log.*"))
    assert kept == [f"postgresql.log.{n}" for n in range(1, embedded_module.LOG_FILES_KEPT + 1)]
    assert all(
        stat.S_IMODE(path.stat().st_mode) == 0o600 for path in log.parent.glob("postgresql.log*")
    )
    with database.connect(embedded.url, autocommit=True) as connection:
        connection.execute("checkpoint")
    time.sleep(0.3)
    text = log.read_text(errors="replace")
    assert "checkpoint" in text and not text.startswith("\0")


def test_a_rotation_while_the_server_writes_loses_no_line(tmp_path, monkeypatch):
    import subprocess
    import sys

    server = EmbeddedPostgres(tmp_path / "home")
    server.log_file.parent.mkdir(parents=True, exist_ok=True)
    monkeypatch.setattr(embedded_module, "LOG_BYTES", 20_000)
    monkeypatch.setattr(embedded_module, "LOG_FILES_KEPT", 10_000)  # every line is kept here
    lines = 200_000
    # A writer that appends as the server does: its own descriptor, one write per line.
    writer = subprocess.Popen(
        [
            sys.executable,
            "-c",
            "import os, sys\n"
            "log = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)\n"
            f"for n in range({lines}):\n"
            "    os.write(log, b'LOG:  line %d\\n' % n)\n",
            str(server.log_file),
        ]
    )
    rotations = 0
    while writer.poll() is None:
        server.rotate_log()
        rotations += 1
    assert writer.returncode == 0 and rotations > 10
    files = sorted(
        server.log_file.parent.glob("postgresql.log.*"), key=lambda path: -int(path.suffix[1:])
    )
    text = b"".join(path.read_bytes() for path in [*files, server.log_file])
    assert b"\0" not in text
    numbers = [int(line.split()[-1]) for line in text.decode().splitlines()]
    assert numbers == list(range(lines))


SHUT_DOWN = "2026-01-01 10:00:00.000 UTC [7] LOG:  database system is shut down"


@pytest.mark.parametrize(
    ("lines", "named"),
    [
        (
            [
                "LOG:  starting PostgreSQL",
                "FATAL:  could not create shared memory segment: No space left on device",
                "LOG:  database system is shut down",
            ],
            "FATAL:  could not create shared memory segment: No space left on device",
        ),
        (
            [
                "FATAL:  pre-existing shared memory block (key 1, ID 2) is still in use",
                "HINT:  Terminate any old server processes.",
                "PANIC:  later",
                SHUT_DOWN,
            ],
            "FATAL:  pre-existing shared memory block (key 1, ID 2) is still in use",
        ),
        (
            ["LOG:  a", "PANIC:  could not write to file: No space left on device", SHUT_DOWN],
            "PANIC:  could not write to file: No space left on device",
        ),
        (["LOG:  one", "LOG:  the last"], "LOG:  the last"),
        ([], "no message"),
    ],
)
def test_a_failed_start_is_named_by_its_first_fatal_or_panic_line(lines, named):
    assert embedded_module.failure_line("\n".join(lines)) == named


def test_a_failed_start_says_its_cause_and_where_the_log_is(tmp_path):
    server = EmbeddedPostgres(tmp_path / "home")
    server.start()
    server.stop()
    with open(server.log_file, "a") as log:
        log.write("FATAL:  an older start's failure, not this one\n")
    # More shared memory than the machine has: FATAL, then the shutdown's own lines.
    (server.data / "postgresql.auto.conf").write_text("shared_buffers = '4TB'\n")
    try:
        with pytest.raises(QorvaError) as failure:
            server.start()
    finally:
        server.stop()
    message = str(failure.value)
    assert "FATAL:" in message and "older start" not in message, message
    assert message.endswith(f"(see {server.log_file})")
