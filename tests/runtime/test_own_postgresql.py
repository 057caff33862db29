"""An installation moved to a PostgreSQL of its owner's, as docs/running.md tells: the oldest
supported (the distribution's 15), with the database owned by a role that is no superuser."""

import os
import secrets
import shutil
import subprocess
import time
from pathlib import Path

import psycopg
import pytest
from harness import Database, free_port
from psycopg import sql
from qorva import database, migrate
from qorva.embedded import EmbeddedPostgres, programs
from qorva.home import prepare
from sqlalchemy.engine import URL
from utils.library.schedule_lock import ScheduleLock

REPO = Path(__file__).resolve().parents[2]


def oldest_programs() -> Path:
    """The distribution's PostgreSQL 15 (installed where that is allowed), whatever else the
    run's other tests use."""
    found = subprocess.run(
        [str(REPO / "tools" / "ensure-postgresql")], capture_output=True, text=True
    )
    assert found.returncode == 0, found.stderr
    return Path(found.stdout.strip())


class OwnServer:
    """A PostgreSQL server that hands out databases, each owned by a role of its own."""

    def __init__(self, server: EmbeddedPostgres):
        self.server = server

    def database(self) -> URL:
        """A new empty database and its owner, who may not do what a superuser does."""
        name = "own_" + secrets.token_hex(4)
        password = secrets.token_urlsafe(16)
        with database.connect(self.server.url, autocommit=True) as admin:
            admin.execute(
                sql.SQL(
                    "create role {} login nosuperuser nocreatedb nocreaterole password {}"
                ).format(sql.Identifier(name), sql.Literal(password))
            )
            admin.execute(
                sql.SQL("create database {} owner {}").format(
                    sql.Identifier(name), sql.Identifier(name)
                )
            )
        url = self.server.url.set(username=name, password=password, database=name)
        with database.connect(url) as own:
            assert own.execute(
                "select rolsuper from pg_roles where rolname = current_user"
            ).fetchone() == (False,)
            assert own.info.server_version // 10000 == 15
        return url


@pytest.fixture(scope="module")
def own_server(tmp_path_factory):
    with EmbeddedPostgres(tmp_path_factory.mktemp("own server"), oldest_programs()) as server:
        yield OwnServer(server)


def _client(program: str, url: URL, *args: str) -> subprocess.CompletedProcess:
    environment = {**os.environ, "PGPASSWORD": url.password, "PGHOST": url.query["host"]}
    command = [str(programs() / program), "-U", url.username, *args]
    return subprocess.run(command, env=environment, capture_output=True, text=True, timeout=120)


def _moved(source: URL, target: URL, dump: Path) -> None:
    """pg_dump of the source, pg_restore into the target as its owner."""
    dumped = _client("pg_dump", source, "-Fc", "-f", str(dump), source.database)
    assert dumped.returncode == 0, dumped.stderr
    restored = _client(
        "pg_restore", target, "--no-owner", "--no-privileges", "-d", target.database, str(dump)
    )
    # A newer pg_dump writes settings an older server does not know ("transaction_timeout"):
    # those lines alone may fail.
    failures = [line for line in restored.stderr.splitlines() if "error:" in line]
    assert all("transaction_timeout" in line for line in failures), restored.stderr


@pytest.mark.parametrize("applied_before", ["all", "up to 0010"])
def test_a_dump_restored_on_postgresql_15_reads_widget_parameters(
    own_server, tmp_path, applied_before
):
    folder = migrate.FOLDER
    if applied_before != "all":
        folder = tmp_path / "older"
        folder.mkdir()
        for migration in migrate.available():
            if migration.version <= 10:
                shutil.copy(migration.path, folder)
    with EmbeddedPostgres(tmp_path / "embedded") as embedded:  # the wheel's newer server
        migrate.apply(embedded.url, folder)
        target = own_server.database()
        _moved(embedded.url, target, tmp_path / "qorva.dump")
    migrate.apply(target)  # as the next start on the new server does
    with database.connect(target) as connection:
        read = connection.execute(
            "select qorva_json_object(%s), qorva_json_object(%s), qorva_json_object(null)",
            ('{"a": 1}', '{"a": "\\u0000"}'),
        ).fetchone()
    assert read == ({"a": 1}, {}, {})


def test_migrations_need_no_superuser(own_server):
    url = own_server.database()
    assert migrate.apply(url)
    with database.connect(url) as connection:
        with pytest.raises(psycopg.errors.InsufficientPrivilege):
            connection.execute("create role someone_else")


class Own(Database):
    """Rows of a database of the own server, written straight."""

    def __init__(self, url: URL):
        super().__init__(None)
        self.url = url

    def connect(self):
        return database.connect(self.url, autocommit=True)


def test_one_session_holds_the_schedule_lock_and_another_takes_it_when_it_goes(own_server):
    url = own_server.database()
    first, second = (ScheduleLock(lambda: database.connect(url)) for _ in range(2))
    assert first.held() and first.held()
    assert not second.held()
    first.release()
    assert second.held() and not first.held()
    with database.connect(url, autocommit=True) as other:  # the holder's session cut
        other.execute(
            "select pg_terminate_backend(pid) from pg_stat_activity"
            " where datname = current_database() and pid <> pg_backend_pid()"
        )
    assert first.held() and not second.held()
    first.release()


def test_the_schedule_lock_outlives_an_idle_sessions_time_out_of_its_role(own_server):
    url = own_server.database()
    with database.connect(own_server.server.url, autocommit=True) as admin:
        admin.execute(
            sql.SQL("alter role {} set idle_session_timeout = '200ms'").format(
                sql.Identifier(url.username)
            )
        )
    first, second = (ScheduleLock(lambda: database.connect(url)) for _ in range(2))
    assert first.held()
    time.sleep(0.8)  # the holder's session idle past its role's time-out, between two slots
    assert not second.held()  # still held: no other server runs the schedules meanwhile
    assert first.held()
    first.release()
    assert second.held()
    second.release()


def test_servers_that_ask_for_the_schedule_lock_at_one_instant_get_one_holder(own_server):
    import threading

    url = own_server.database()
    locks = [ScheduleLock(lambda: database.connect(url)) for _ in range(8)]
    start = threading.Barrier(len(locks))
    answers = {}

    def ask(number, lock):
        start.wait()
        answers[number] = lock.held()

    asking = [threading.Thread(target=ask, args=item) for item in enumerate(locks)]
    for thread in asking:
        thread.start()
    for thread in asking:
        thread.join()
    assert sorted(answers.values()) == [False] * 7 + [True]
    for lock in locks:
        lock.release()


def test_a_slot_is_claimed_once_whoever_holds_the_lock_at_its_instant(own_server):
    from datetime import UTC, datetime, timedelta

    url = own_server.database()
    migrate.apply(url)
    first, second = (ScheduleLock(lambda: database.connect(url)) for _ in range(2))
    slot = datetime.now(UTC).replace(microsecond=0)
    later = [slot + timedelta(seconds=2 * n) for n in range(1, 4)]
    assert first.held() and first.claim(7, slot)
    assert not second.claim(7, later[0])  # the lock is the first's
    with database.connect(url, autocommit=True) as other:  # the holder's session cut
        other.execute(
            "select pg_terminate_backend(pid) from pg_stat_activity"
            " where datname = current_database() and pid <> pg_backend_pid()"
        )
    assert second.held()
    assert not second.claim(7, slot)  # the first had claimed it before its session went
    assert second.claim(7, later[1]) and second.claim(8, slot)
    assert not first.claim(7, later[2])  # its session gone, and the lock taken meanwhile
    with database.connect(url, autocommit=True) as other:
        other.execute(
            "insert into tasks_schedule_claims (tasks_schedule_id, slot, server)"
            " values (7, now() - interval '25 hours', 'gone')"
        )
        second._pruned = float("-inf")  # the hour since the last prune has passed
        assert second.claim(7, later[2])
        kept = other.execute(
            "select tasks_schedule_id, slot from tasks_schedule_claims order by 1, 2"
        ).fetchall()
    assert kept == [(7, slot), (7, later[1]), (7, later[2]), (8, slot)]
    second.release()


RECORD_RUN = (
    "Db('insert into own_runs (pid) values (:p)', {'p': os.getpid()}).execute(result=False)"
)


def test_two_servers_on_one_home_run_each_slot_once(own_server, tmp_path, start_qorva):
    url = own_server.database()
    migrate.apply(url)
    own = Own(url)
    own.run(
        "create table own_runs (id serial primary key, pid integer, at timestamptz default now())"
    )
    task = own.task("registra", "import os\n" + RECORD_RUN, "")
    every = {field: "" for field in ("year", "month", "day", "day_of_week", "hour", "minute")}
    own.insert("tasks_schedule", tasks_id=task, active=True, second="*/2", **every)
    own.put_params(sys_scheduler_start="true")
    home = prepare(tmp_path / "home")
    with open(home.secrets_file, "a", encoding="utf-8") as secrets:
        secrets.write(f'\n[connections.postgresql]\nurl = "{database.as_text(url)}"\n')
    servers = []
    for _ in range(2):
        port = free_port()
        servers.append(
            start_qorva(
                "serve", "--home", str(home.path), "--host", "127.0.0.1", "--port", str(port)
            )
        )
        servers[-1].wait_until_healthy(f"http://127.0.0.1:{port}")
    first = own.value("select max(id) from own_runs") or 0
    deadline = time.monotonic() + 30
    while own.value("select count(*) from own_runs where id > %s", first) < 5:
        assert time.monotonic() < deadline, [server.output for server in servers]
        time.sleep(0.2)
    slots = own.rows(
        "select floor(extract(epoch from at) / 2) as slot, count(*) as runs from own_runs"
        " where id > %s group by 1 order by 1",
        first,
    )
    assert [slot["runs"] for slot in slots] == [1] * len(slots)
    # The one that ran them stops: the other takes over at its next slots.
    [holder] = [row["pid"] for row in own.rows("select distinct pid from own_runs")]
    [stopped] = [server for server in servers if server.process.pid == holder]
    [other] = [server for server in servers if server is not stopped]
    assert stopped.stop() == 0
    last = own.value("select max(id) from own_runs")
    deadline = time.monotonic() + 30
    while own.value("select count(*) from own_runs where id > %s", last) < 2:
        assert time.monotonic() < deadline, other.output
        time.sleep(0.2)
    assert own.value("select distinct pid from own_runs where id > %s", last) == other.process.pid
