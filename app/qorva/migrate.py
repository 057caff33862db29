"""Schema changes: numbered SQL files, each applied once, in a transaction of its own.

`migrations/0001_param.sql`, `0002_...`: a file may hold several statements, with dollar-quoted
bodies; it runs as one script. What was applied is recorded in `qorva_migrations`. A session
advisory lock makes servers that start together apply each file once, one after the other.

The start holds a stop while they run (qorva.signals), so that no statement is cut short; a
wait for a lock that someone else holds (another server's schema changes, a table in an open
transaction) may last for ever, so it is asked again every `LOCK_WAIT`, and a stop asked
meanwhile ends it there, between two statements.
"""

import contextlib
import re
from dataclasses import dataclass
from pathlib import Path

import psycopg
from sqlalchemy.engine import URL

from qorva import database, signals
from qorva.errors import QorvaError

FOLDER = Path(__file__).parent / "migrations"
LOCK_KEY = 0x716F7276_61000001  # any constant of our own in PostgreSQL's bigint key space
LOCK_WAIT = "1s"  # the server's lock_timeout for each wait, before a stop is looked for
_FILE_NAME = re.compile(r"^(\d{4})_(\w+)\.sql$")


@dataclass(frozen=True)
class Migration:
    version: int
    name: str
    path: Path

    @property
    def sql(self) -> str:
        return self.path.read_text(encoding="utf-8")


def available(folder: Path = FOLDER) -> list[Migration]:
    found: dict[int, Migration] = {}
    for path in sorted(folder.glob("*.sql")):
        match = _FILE_NAME.match(path.name)
        if not match:
            raise QorvaError(f"{path.name}: a migration is named NNNN_name.sql")
        version = int(match.group(1))
        if version in found:
            raise QorvaError(f"{path.name} and {found[version].path.name} share number {version}")
        found[version] = Migration(version, match.group(2), path)
    return [found[version] for version in sorted(found)]


def apply(url: URL, folder: Path = FOLDER) -> list[str]:
    """Applies the pending migrations; gives the names of those this call applied."""
    migrations = available(folder)
    applied = []
    with database.connect(url, autocommit=True) as connection:
        database.require_version(connection, url)
        connection.execute(f"set lock_timeout = '{LOCK_WAIT}'")
        _until_locked(lambda: connection.execute("select pg_advisory_lock(%s)", (LOCK_KEY,)))
        try:
            connection.execute(
                "create table if not exists qorva_migrations ("
                " version integer primary key,"
                " name varchar not null,"
                " applied_at timestamptz not null default now())"
            )
            done = {row[0] for row in connection.execute("select version from qorva_migrations")}
            for migration in migrations:
                if migration.version in done:
                    continue
                try:
                    _until_locked(lambda migration=migration: _apply_one(connection, migration))
                except Exception as error:
                    raise QorvaError(
                        f"migration {migration.path.name} failed: {_one_line(error)}"
                    ) from error
                applied.append(migration.path.name)
        finally:
            # Closing the session releases the lock too; a broken one needs nothing more.
            with contextlib.suppress(psycopg.Error):
                connection.execute("select pg_advisory_unlock(%s)", (LOCK_KEY,))
    return applied


def _apply_one(connection: psycopg.Connection, migration: Migration) -> None:
    with connection.transaction():
        # No parameters: the file goes as one script, several statements allowed.
        connection.execute(migration.sql)
        connection.execute(
            "insert into qorva_migrations (version, name) values (%s, %s)",
            (migration.version, migration.name),
        )


def _until_locked(step) -> None:
    """Runs `step` again (its transaction, if any, rolled back) each time a lock it waits for is
    not had within LOCK_WAIT, until it has its locks or a stop is asked."""
    while True:
        try:
            step()
            return
        except psycopg.errors.LockNotAvailable:
            if signals.stop_asked():
                raise signals.StopAsked from None


def _one_line(error: Exception) -> str:
    return " ".join(line.strip() for line in str(error).splitlines() if line.strip())
