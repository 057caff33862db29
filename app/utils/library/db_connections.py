"""Connections for Db: the system database and the named connections of the secrets file, each
one engine with its pool, shared by the whole process.

The system database is [connections.postgresql] of the secrets file, or else the address in
QORVA_DATABASE_URL (which `qorva serve` sets). Any other name is an entry of the secrets file,
on any engine SQLAlchemy has a dialect for. A changed secrets file is read again on the next
call; settings that no name leads to any more have their idle connections closed.
"""

import os
import select
import threading
from contextlib import contextmanager
from contextvars import ContextVar

import psycopg
from qorva.database import url_from_entry
from sqlalchemy import create_engine, event, exc
from sqlalchemy.engine import URL, make_url

from utils.library import db_values, resources

SYSTEM = "postgresql"  # the system database's name among the connections
SYSTEM_URL_VARIABLE = "QORVA_DATABASE_URL"


_unpinged = ContextVar("qorva_unpinged_checkout", default=False)


class Target:
    """One database: its engine (process-wide, pooled) and how its driver takes binds.

    A connection taken from the pool first asks the server whether it still answers, so that
    one a restart ended is replaced before it is used; plain reads take theirs without that
    round trip (`unpinged`), which sees such a connection by its socket instead."""

    def __init__(self, key: str, url: URL):
        self.key = key
        self.psycopg = url.get_backend_name() == "postgresql"
        self.sqlite = url.get_backend_name() == "sqlite"
        self.engine = create_engine(url, pool_recycle=3600)
        event.listen(self.engine, "checkout", self._ping)
        self.style = "format" if self.psycopg else self.engine.dialect.paramstyle
        if self.psycopg:
            event.listen(self.engine, "connect", _prepare_psycopg)
        if self.sqlite:
            event.listen(self.engine, "connect", _prepare_sqlite)

    def _ping(self, dbapi_connection, _record, _proxy) -> None:
        if _unpinged.get():
            return
        try:
            self.engine.dialect.do_ping(dbapi_connection)
        except self.engine.dialect.loaded_dbapi.Error as error:
            raise exc.DisconnectionError("the connection does not answer") from error

    @contextmanager
    def unpinged(self):
        """A raw connection from the pool, not asked first: one the server ended while it lay
        in the pool (its socket holds the server's last words, or its end) is dropped and
        replaced by one the pool finds answering. A statement sent on it is never sent again:
        once sent, the server may have run it, and a read may call a function that writes."""
        token = _unpinged.set(True)
        try:
            raw = self.engine.raw_connection()
        finally:
            _unpinged.reset(token)
        if self.psycopg and _ended_while_idle(raw.driver_connection):
            raw.invalidate()
            raw.close()
            raw = self.engine.raw_connection()
        try:
            yield raw
        finally:
            raw.close()

    def begin(self, raw) -> None:
        if self.sqlite:  # the driver's own transactions are off (_prepare_sqlite): open one
            raw.cursor().execute("begin")


def _ended_while_idle(connection) -> bool:
    """Whether an idle connection was ended by the server: it sends nothing unasked but its
    farewell (an error before it closes) or the close itself. No round trip."""
    if connection.closed or connection.broken:
        return True
    try:
        waiting = select.poll()  # not select(): a process may hold more than 1,024 files
        waiting.register(connection.fileno(), select.POLLIN)
        return bool(waiting.poll(0))
    except (OSError, ValueError, psycopg.Error):
        return True


def _prepare_psycopg(connection, _record) -> None:
    db_values.prepare(connection)


def _prepare_sqlite(connection, _record) -> None:
    connection.isolation_level = None


def _url(name) -> URL:
    connections = resources.secrets().get("connections", {})
    if name in (None, "", SYSTEM):
        entry = connections.get(SYSTEM)
        if entry is None:
            text = os.environ.get(SYSTEM_URL_VARIABLE)
            if not text:
                raise LookupError(
                    f"Banco do sistema não configurado: falta [connections.{SYSTEM}] em "
                    f"{resources.SECRETS_FILE} e {SYSTEM_URL_VARIABLE}"
                )
            url = make_url(text)
        else:
            url = url_from_entry(entry)
    else:
        entry = connections.get(name)
        if not isinstance(entry, dict):
            raise LookupError(f"Conexão '{name}' não existe em {resources.SECRETS_FILE}")
        url = url_from_entry(entry)
    if url.get_backend_name() == "postgresql":
        url = url.set(drivername="postgresql+psycopg")
    return url


_targets_lock = threading.Lock()
_engines: dict[str, Target] = {}  # by the connection's settings
_resolved: dict = {}  # (name, secrets version, system variable) -> Target


def get_target(name=None) -> Target:
    """The database a connection name leads to (None, "" and "postgresql": the system one)."""
    version, _ = resources.secrets_state()
    cache_key = (name or SYSTEM, version, os.environ.get(SYSTEM_URL_VARIABLE))
    target = _resolved.get(cache_key)
    if target is not None:
        return target
    url = _url(name)
    key = url.render_as_string(hide_password=False)
    with _targets_lock:
        target = _engines.get(key)
        if target is None:
            target = _engines[key] = Target(key, url)
        stale = [k for k in _resolved if k[0] == cache_key[0] and k != cache_key]
        dropped = {_resolved.pop(k).key for k in stale}
        _resolved[cache_key] = target
        # Settings that no name leads to any more: close their idle connections. Connections
        # in use are closed when their call gives them back.
        for old in dropped - {t.key for t in _resolved.values()}:
            _engines.pop(old).engine.dispose()
    return target


def get_engine(name=None):
    """The SQLAlchemy engine of a connection (None, "" and "postgresql": the system database)."""
    return get_target(name).engine


# Server states that end the session rather than the statement: an administrator's or the
# server's shutdown, a crash, a start, a dropped database, an idle session's time-out (57P01 to
# 57P05); an idle transaction's time-out; and every connection failure (class 08).
_ENDED_SESSION = ("57P", "08", "25P03")


def connection_lost(error: BaseException) -> bool:
    """Whether a failure says the server cannot be reached or dropped the connection (stopped,
    restarting, the session ended by an administrator or a time-out), rather than refusing a
    statement. The one place that knows which errors those are."""
    if isinstance(error, exc.DBAPIError):
        if error.connection_invalidated:
            return True
        error = error.orig
    if not isinstance(error, psycopg.Error):
        return False
    state = getattr(error, "sqlstate", None)
    if state is None:  # no answer at all: the socket closed, or no server there
        return isinstance(error, psycopg.OperationalError)
    return state.startswith(_ENDED_SESSION)
