"""Table triggers: the committed code of the active `triggers` rows, run around the writes of Db.

A trigger belongs to one table of one connection (`connectionname`; "postgresql" is the system
database) and runs before or after that table's inserts, updates and deletes, as its flags say.
Db.insert, update, delete and model run them; a statement written by hand does not. The code
runs with these names at hand, besides Db and the public helpers of utils.library.common:

    conn       a Db inside the write's transaction: what it writes commits or fails with it
    action     "INSERT", "UPDATE" or "DELETE"
    event      "BEFORE" or "AFTER"
    pdatabase  the connection's name
    table      the table's name, as the trigger names it
    new        INSERT, UPDATE: BEFORE, the values to write: what a trigger leaves there is
               written; AFTER, the row as stored (the first, when several changed). DELETE: {}
    old        UPDATE, DELETE: the row as it was (the first, when several match), locked until
               the write's transaction ends. INSERT: {}
    params     the `params` given to Db.model, {} otherwise

Triggers run only for a write that touches a row: an update or delete that matches none runs
none of them. The write and its triggers are one transaction: a trigger that raises undoes the
write and what the triggers before it did, and the caller gets a TriggerError. Triggers that
set one another off more than MAX_DEPTH deep (a trigger writing its own table, say) end in a
TriggerError too.

Only committed code runs, never a draft. The triggers are read once and kept, so a write to a
table without triggers costs a dictionary look-up. They are read again after this process
writes the triggers table through Db (or calls forget()), and when the version that the
database counts for that table changes, which is looked at once every CHECK_SECONDS at most.
"""

import builtins
import contextvars
import re
import threading
import time
from dataclasses import dataclass, field

from utils.library.syslog import savelog

__all__ = ["TriggerError", "around", "forget"]

SYSTEM = "postgresql"
CHECK_SECONDS = 2.0
MAX_DEPTH = 8
ACTIONS = ("INSERT", "UPDATE", "DELETE")
EVENTS = ("BEFORE", "AFTER")
_FLAGS = tuple(f"{event.lower()}_{action.lower()}" for event in EVENTS for action in ACTIONS)
_NAME_PART = re.compile(r'"((?:[^"]|"")+)"|([^."]+)')


class TriggerError(RuntimeError):
    """A trigger failed, cannot run, or set off too many others: the write was undone."""


@dataclass
class Trigger:
    id: int
    name: str
    table: str
    flags: frozenset
    code: object = None  # the compiled code, or None when it cannot run
    problem: str = ""  # why it cannot run


@dataclass
class _Known:
    version: object = None
    loaded: bool = False
    checked: float = float("-inf")
    by_table: dict = field(default_factory=dict)  # (connection, table) -> [Trigger]


_lock = threading.Lock()
_known = _Known()
_depth: contextvars.ContextVar = contextvars.ContextVar("qorva_trigger_depth", default=0)


def _db():
    from utils.library import db

    return db


# -- names ---------------------------------------------------------------------------------------


def connection_key(name) -> str:
    return SYSTEM if name in (None, "") else str(name)


def table_key(name) -> str:
    """A table as a trigger names it: quotes taken off, the default schema left out."""
    parts = [
        quoted.replace('""', '"') if quoted else bare.strip()
        for quoted, bare in _NAME_PART.findall(str(name or ""))
    ]
    parts = [part for part in parts if part]
    if len(parts) == 2 and parts[0] == "public":
        parts = parts[1:]
    return ".".join(parts)


# -- reading the triggers ------------------------------------------------------------------------

_VERSION = "select value from param where key = 'triggers_version'"
_ACTIVE = (
    "select v.value as version, t.id, t.connectionname, t.tablename, t.triggername, "
    + ", ".join(f"t.{flag}" for flag in _FLAGS)
    + ", t.triggercode from (select ("
    + _VERSION
    + ") as value) v "
    "left join triggers t on t.active is true order by t.id"
)


def _read_apart(read):
    """Runs `read` so that its failure cannot end the caller's transaction: inside a save point
    of it when the caller holds one on the system database, else on a connection of its own. A
    second connection taken while holding one would let concurrent writes wait on each other
    until the pool gives up: each holding one (a write waiting on another's row lock holds its
    own), all wanting another."""
    dbm = _db()
    if dbm.transaction_open(SYSTEM):
        with dbm.Db().transaction():
            return read()
    return contextvars.Context().run(read)


def _plain_code(stored) -> str:
    # Imported here: Db imports this module, and the cipher is needed once triggers are read.
    from utils.library.crypt import plain_code

    return plain_code(stored)


def _prepare(row: dict) -> Trigger:
    name = row["triggername"] or f"#{row['id']}"
    trigger = Trigger(
        id=int(row["id"]),
        name=name,
        table=str(row["tablename"] or ""),
        flags=frozenset(flag for flag in _FLAGS if row[flag] is True),
    )
    try:
        trigger.code = compile(_plain_code(row["triggercode"]), f"<trigger {name}>", "exec")
    except Exception as error:
        trigger.problem = f"{type(error).__name__}: {error}"
    return trigger


def _read_all() -> tuple[object, dict]:
    frame = _db().Db(_ACTIVE).execute()
    rows = frame.astype(object).where(frame.notna(), None).to_dict(orient="records")
    by_table: dict = {}
    for row in rows:
        if row["id"] is None:  # no trigger is active: the version alone
            continue
        trigger = _prepare(row)
        key = (connection_key(row["connectionname"]), table_key(row["tablename"]))
        by_table.setdefault(key, []).append(trigger)
    return (rows[0]["version"] if rows else None), by_table


def _read_version():
    frame = _db().Db(_VERSION).execute()
    return None if frame.empty else frame.iat[0, 0]


def _missing_table(error) -> bool:
    # No triggers table yet (a database the migrations have not reached): no triggers.
    return getattr(error, "sqlstate", None) == "42P01"


def _current() -> dict:
    now = time.monotonic()
    with _lock:
        if _known.loaded and now - _known.checked < CHECK_SECONDS:
            return _known.by_table
        loaded, version = _known.loaded, _known.version
    try:
        if loaded and _read_apart(_read_version) == version:
            with _lock:
                _known.checked = now
                return _known.by_table
        version, by_table = _read_apart(_read_all)
    except LookupError:  # no system database is configured: there are no triggers to run
        version, by_table = None, {}
    except Exception as error:
        if not _missing_table(error):
            raise
        version, by_table = None, {}
    with _lock:
        _known.version, _known.by_table = version, by_table
        _known.loaded, _known.checked = True, now
    return by_table


def forget() -> None:
    """The next write reads the triggers again (after the triggers table changed)."""
    with _lock:
        _known.loaded = False


# -- running -------------------------------------------------------------------------------------


def _records(frame) -> list[dict]:
    if frame is None or len(frame.columns) == 0:
        return []
    return frame.astype(object).where(frame.notna(), None).to_dict(orient="records")


def _namespace() -> dict:
    from utils.library import common

    names = {"__builtins__": builtins, "__name__": "qorva_trigger"}
    names.update({name: getattr(common, name) for name in common.__all__})
    names["Db"] = _db().Db
    return names


def _fire(trigger: Trigger, names: dict) -> None:
    what = f"'{trigger.name}' ({names['event']} {names['action']} em {names['table']})"
    if trigger.code is None:
        message = f"A trigger {what} não pode ser executada: {trigger.problem}"
        savelog("sys", pType="error", pClass=__file__, pDef="trigger", pMessage=message)
        raise TriggerError(message)
    namespace = _namespace()
    namespace.update(names)
    try:
        exec(trigger.code, namespace)
    except TriggerError:
        raise
    except Exception as error:
        message = f"A trigger {what} falhou: {type(error).__name__}: {error}"
        savelog("sys", pType="error", pClass=__file__, pDef="trigger", pMessage=message)
        raise TriggerError(message) from error


def _first_row(db, table, conditions) -> dict:
    """The first row that the write will change, locked until the write's transaction ends: a
    trigger that computes `new` from `old` reads what a concurrent write already committed,
    not what it is about to replace."""
    dbm = _db()
    binds: dict = {}
    where = dbm._where(conditions, binds, "w", required=True)
    lock = " for update" if dbm.get_target(db.pdatabase).psycopg else ""
    sql = f"select * from {dbm.quote_table(table)}{where} limit 1{lock}"
    rows = _records(db.query(sql, binds).execute())
    return rows[0] if rows else {}


class _Undo(Exception):
    """Ends a transaction that must leave nothing behind (a Db with pautocommit False)."""


class _Arrived(Exception):
    """A write that its look-up found no row for touched one, committed meanwhile by another
    writer: undone, to be run again with its triggers."""


ATTEMPTS = 3  # runs of a write whose rows keep arriving after its look-up


def _in_transaction(db, body):
    dbm = _db()
    joined = dbm.get_target(db.pdatabase).key in dbm._open.get()
    if joined or db.pautocommit:
        with db.transaction() as inner:
            return body(inner)
    result = []
    try:
        with db.transaction() as inner:
            result.append(body(inner))
            raise _Undo
    except _Undo:
        return result[0]


def _whole_rows_give(returning) -> bool:
    """Whether what the caller asks `returning` for can be cut out of the whole rows."""
    dbm = _db()
    if returning is None or returning is dbm._ALL or not isinstance(returning, str):
        return True
    names = [name.strip() for name in returning.split(",")]
    return returning.strip() in ("", "*") or all(dbm._IDENTIFIER.match(n) for n in names)


def _shaped(frame, returning):
    """What the caller asked `returning` for, out of the whole rows that the write gave."""
    dbm = _db()
    if returning is None or (isinstance(returning, str) and not returning.strip()):
        return None
    if returning is dbm._ALL or (isinstance(returning, str) and returning.strip() == "*"):
        return frame
    if returning is dbm._ID:
        return dbm._id_or_rows(frame)
    if isinstance(returning, str):
        return frame[[name.strip() for name in returning.split(",")]]
    return frame[list(returning)]


def around(db, action, table, fields, conditions, returning, write, params=None):
    """Runs `write(db, fields, returning)`, the statement of one insert, update or delete of
    `table`, with the triggers of that table, connection and action; gives what it gives."""
    connection = connection_key(db.pdatabase)
    name = table_key(table)
    try:
        found = _current().get((connection, name))
        if not found:
            return write(db, fields, returning)
        before = [t for t in found if f"before_{action.lower()}" in t.flags]
        after = [t for t in found if f"after_{action.lower()}" in t.flags]
        if not before and not after:
            return write(db, fields, returning)
        depth = _depth.get()
        if depth >= MAX_DEPTH:
            raise TriggerError(
                f"Triggers demais, uma disparando a outra ({MAX_DEPTH} níveis) em {name}: "
                "uma trigger que escreve na própria tabela dispara a si mesma"
            )
        token = _depth.set(depth + 1)
        try:
            for _ in range(ATTEMPTS):
                try:
                    return _in_transaction(
                        db,
                        lambda inner: _triggered(
                            inner,
                            action,
                            table,
                            fields,
                            conditions,
                            returning,
                            write,
                            params,
                            before,
                            after,
                        ),
                    )
                except _Arrived:
                    continue
            raise TriggerError(
                f"As linhas de {name} mudaram a cada tentativa de escrita, e nada foi gravado: "
                "tente de novo"
            )
        finally:
            _depth.reset(token)
    except TriggerError as error:
        if db.pstop:
            _db()._stop_page(error)
        raise
    finally:
        if connection == SYSTEM and name == "triggers":
            forget()


def _triggered(db, action, table, fields, conditions, returning, write, params, before, after):
    dbm = _db()
    old = _first_row(db, table, conditions) if action in ("UPDATE", "DELETE") else {}
    if action != "INSERT" and not old:
        # No row matches: the write changes nothing, and no trigger runs for it. A row that
        # another writer committed since the look-up would still be touched: then it is undone
        # and run again, this time finding that row.
        if not _whole_rows_give(returning):
            return write(db, fields, returning)
        result = write(db, fields, dbm._ALL)
        if result is not None and len(result) > 0:
            raise _Arrived
        return _shaped(result, returning)
    new = dict(fields or {}) if action in ("INSERT", "UPDATE") else {}
    names = {
        "conn": db,
        "action": action,
        "pdatabase": connection_key(db.pdatabase),
        "table": table,
        "old": old,
        "params": dict(params or {}),
    }
    for trigger in before:
        _fire(trigger, {**names, "event": "BEFORE", "new": new})
    if not after:
        return write(db, new, returning)
    whole = _whole_rows_give(returning)
    result = write(db, new, dbm._ALL if whole else returning)
    if result is not None and len(result) == 0:  # the row went meanwhile: nothing was written
        return _shaped(result, returning) if whole else result
    if action != "DELETE":
        rows = _records(result) if whole else []
        new = rows[0] if rows else new
    else:
        new = {}
    for trigger in after:
        _fire(trigger, {**names, "event": "AFTER", "new": new})
    return _shaped(result, returning) if whole else result
