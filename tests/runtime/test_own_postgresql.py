"""An installation moved to a PostgreSQL of its owner's, as docs/running.md tells: the oldest
supported (the distribution's 15), with the database owned by a role that is no superuser."""

import os
import secrets
import shutil
import subprocess
from pathlib import Path

import psycopg
import pytest
from psycopg import sql
from qorva import database, migrate
from qorva.embedded import EmbeddedPostgres, programs
from sqlalchemy.engine import URL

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
