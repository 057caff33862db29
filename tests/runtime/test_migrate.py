import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
from qorva import database, migrate
from qorva.errors import QorvaError


@pytest.fixture
def fresh_database(embedded, request):
    name = "m_" + request.node.name.split("[")[0][-40:].lower()
    with database.connect(embedded.url, autocommit=True) as connection:
        connection.execute(f'drop database if exists "{name}"')
        connection.execute(f'create database "{name}"')
    return embedded.url.set(database=name)


def write(folder, files):
    folder.mkdir(exist_ok=True)
    for name, text in files.items():
        (folder / name).write_text(text)
    return folder


def test_each_migration_runs_once_when_servers_race(tmp_path, fresh_database):
    folder = write(
        tmp_path / "migrations",
        {
            "0001_counter.sql": """
                create table counter (n int);
                create function bump() returns void language plpgsql as $$
                begin
                    insert into counter values (1); -- a ';' inside the body
                end;
                $$;
                select pg_sleep(0.3);
            """,
            "0002_bump.sql": "select bump(); select bump();",
        },
    )
    results, errors = [], []

    def run():
        try:
            results.append(migrate.apply(fresh_database, folder))
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    runners = [threading.Thread(target=run) for _ in range(4)]
    for runner in runners:
        runner.start()
    for runner in runners:
        runner.join()

    assert not errors
    assert sorted(name for applied in results for name in applied) == [
        "0001_counter.sql",
        "0002_bump.sql",
    ]
    with database.connect(fresh_database) as connection:
        assert connection.execute("select count(*) from counter").fetchone() == (2,)
        recorded = connection.execute("select version, name from qorva_migrations order by 1")
        assert recorded.fetchall() == [(1, "counter"), (2, "bump")]


def test_a_failing_migration_leaves_nothing_and_runs_again(tmp_path, fresh_database):
    folder = write(
        tmp_path / "migrations",
        {
            "0001_ok.sql": "create table ok (n int);",
            "0002_broken.sql": "create table half (n int); insert into half values (1 / 0);",
        },
    )
    with pytest.raises(QorvaError, match="0002_broken.sql failed: division by zero"):
        migrate.apply(fresh_database, folder)
    with database.connect(fresh_database) as connection:
        assert connection.execute("select to_regclass('half')").fetchone() == (None,)
        assert connection.execute("select version from qorva_migrations").fetchall() == [(1,)]

    write(folder, {"0002_broken.sql": "create table half (n int);"})
    assert migrate.apply(fresh_database, folder) == ["0002_broken.sql"]
    assert migrate.apply(fresh_database, folder) == []


# A stop while the start's schema changes wait: (what another session holds, the schema change,
# the Ctrl+C pressed). One stops a wait for a lock that someone else holds; a second one, a
# change that runs long.
WAITS = {
    "the lock of another server's schema changes": (
        f"select pg_advisory_lock({migrate.LOCK_KEY})",
        "create table later (n int);",
        1,
    ),
    "a table in another session's open transaction": (
        "select * from kept",
        "alter table kept add column m int;",
        1,
    ),
    "a second Ctrl+C in a long schema change": (
        "select 1",
        "create table half (n int); select pg_sleep(120);",
        2,
    ),
}

STOPPED_START = """
import os, sys
from pathlib import Path
from qorva import database, migrate, signals
from sqlalchemy.engine import make_url

signals.install()
try:
    with signals.held():
        migrate.apply(make_url(os.environ["WAITING_URL"]), Path(sys.argv[1]))
    print("applied")
except KeyboardInterrupt:
    print("stopped")
"""


@pytest.mark.parametrize(("held", "change", "presses"), WAITS.values(), ids=WAITS.keys())
def test_a_stop_while_a_schema_change_waits_ends_the_start_and_the_next_one_completes(
    tmp_path, fresh_database, held, change, presses
):
    folder = write(tmp_path / "migrations", {"0001_kept.sql": "create table kept (n int);"})
    migrate.apply(fresh_database, folder)
    write(folder, {"0002_change.sql": change})
    script = tmp_path / "start.py"
    script.write_text(STOPPED_START)
    app = Path(migrate.__file__).resolve().parents[1]
    env = {**os.environ, "PYTHONPATH": str(app), "WAITING_URL": database.as_text(fresh_database)}
    waiting = (
        "select count(*) from pg_stat_activity where datname = current_database()"
        " and wait_event_type in ('Lock', 'Timeout') and pid <> pg_backend_pid()"
    )
    with database.connect(fresh_database) as other:
        other.execute(held)
        start = subprocess.Popen(
            [sys.executable, str(script), str(folder)],
            cwd=app,
            env=env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        try:
            deadline = time.monotonic() + 60
            with database.connect(fresh_database, autocommit=True) as watch:
                while watch.execute(waiting).fetchone() == (0,):
                    assert start.poll() is None, start.communicate()
                    assert time.monotonic() < deadline, "the schema change never waited"
                    time.sleep(0.05)
            for _ in range(presses):
                start.send_signal(signal.SIGINT)
                time.sleep(0.2)
            # The start ends while the other session still holds what it holds.
            said, complaints = start.communicate(timeout=30)
        finally:
            if start.poll() is None:
                start.kill()
                start.wait()
    assert (start.returncode, said.strip(), "Traceback" in complaints) == (0, "stopped", False)
    with database.connect(fresh_database) as connection:
        assert connection.execute("select version from qorva_migrations").fetchall() == [(1,)]
        assert connection.execute("select to_regclass('half')").fetchone() == (None,)
    write(folder, {"0002_change.sql": change.replace("select pg_sleep(120);", "")})
    assert migrate.apply(fresh_database, folder) == ["0002_change.sql"]


def test_the_shipped_migrations_made_param(installation):
    with installation.connect() as connection:
        columns = connection.execute(
            "select column_name, data_type from information_schema.columns"
            " where table_name = 'param' order by ordinal_position"
        ).fetchall()
        key = connection.execute(
            "select a.attname from pg_index i join pg_attribute a"
            " on a.attrelid = i.indrelid and a.attnum = any(i.indkey)"
            " where i.indrelid = 'param'::regclass and i.indisprimary"
        ).fetchall()
    assert columns == [("key", "character varying"), ("value", "character varying")]
    assert key == [("key",)]


def test_the_server_is_one_the_system_supports(installation):
    with installation.connect() as connection:
        database.require_version(connection, database.normalize(installation.url))
        assert connection.info.server_version >= database.MINIMUM_VERSION * 10000


@pytest.mark.parametrize(
    ("number", "refused"),
    [(90624, "PostgreSQL 9.6.24;"), (140010, "PostgreSQL 14.10;"), (150000, None), (180001, None)],
)
def test_an_older_server_is_refused_in_one_line(embedded, number, refused):
    class Older:
        info = type("Info", (), {"server_version": number})()

    if refused is None:
        database.require_version(Older(), embedded.url)
        return
    with pytest.raises(QorvaError) as failure:
        database.require_version(Older(), embedded.url)
    message = str(failure.value)
    assert refused in message and "needs PostgreSQL 15 or later" in message
    assert "\n" not in message


@pytest.mark.parametrize(
    ("text", "read"),
    [
        ('{"a": 1}', {"a": 1}),
        ("[1, 2]", {}),
        ("3", {}),
        ("null", {}),
        ('"texto"', {}),
        ("", {}),
        (None, {}),
        ("{não é json", {}),
        ('{"a": "\\u0000"}', {}),  # JSON, but no text PostgreSQL can hold
        ('{"a": "\\ud800"}', {}),  # a lone surrogate
    ],
)
def test_a_widget_parameters_text_reads_as_an_object(installation, text, read):
    with installation.connect() as connection:
        assert connection.execute("select qorva_json_object(%s)", (text,)).fetchone() == (read,)
