"""Db: the one road to the system database and to the connections of the secrets file.

    Db("select * from users where id = :id", {"id": 7}).execute()     # a DataFrame
    Db(pdatabase="erp").query("update t set a = :a", {"a": 1}).execute(result=False)
    Db().select("users", {"name": "Nome"}, {"active": True}, {"Nome": "asc"})
    with Db().transaction() as db:                                     # all or nothing
        db.insert("a", {...}); db.delete("b", {"id": 3})

A Db holds only its settings: it connects when a statement runs, from a pool shared by the
whole process, and gives the connection back when the call ends. So it is cheap to make, may be
shared between threads, and `__del__()` has nothing to release.
"""

import json
import math
import os
import re
import threading
import time
from collections import OrderedDict
from contextvars import ContextVar
from datetime import date, datetime, timedelta
from datetime import time as time_of_day
from decimal import Decimal
from types import MappingProxyType
from uuid import UUID

import numpy as np
import pandas as pd
import psycopg
from psycopg.types.numeric import FloatLoader
from qorva.database import url_from_entry
from sqlalchemy import create_engine, event
from sqlalchemy.engine import URL, make_url

from utils.library import resources, sqlbinds, triggers

SYSTEM = "postgresql"  # the system database's name among the connections
SYSTEM_URL_VARIABLE = "QORVA_DATABASE_URL"
CACHE_ENTRIES = 256

# -- where the binds are -------------------------------------------------------------------------


def find_binds(sql: str) -> list[tuple[int, int, str]]:
    """Where the binds of `sql` are: (start of the colon, end of the name, name), in order.

    A bind is a colon followed by a name: a letter, "_" or any character beyond ASCII (so
    `:mês` is one name), then letters, digits, "_" and characters beyond ASCII. Not binds:
    anything inside '...' (a doubled quote stays inside; in E'...' a backslash escapes too),
    "..." identifiers, -- and /* */ comments (nested), $$ or $tag$ quoted bodies (a $ right
    after a name character, and $1, open none), and the `::` of a cast with the type after it.
    `:id::int` and `:id ::varchar` are the bind id with a cast. A colon before a digit or a
    blank is left alone; so is `:=`. The code generator scans with the same rules.
    """
    return sqlbinds.find_binds(sql)


def split_statements(sql: str) -> list[str]:
    """The statements of a script, split at the semicolons that find_binds would see."""
    return [part for part in sqlbinds.split_statements(sql) if _first_word(part)]


_LEADING = re.compile(r"(?:\s+|--[^\n]*(?:\n|$)|/\*.*?\*/)*", re.S)
_WORD = re.compile(r"[A-Za-z_]+")


def _first_word(statement: str) -> str:
    """The statement's first keyword in lower case, "" when it holds only blanks and comments."""
    start = _LEADING.match(statement).end()
    if start >= len(statement):
        return ""
    word = _WORD.match(statement, start)
    return word.group(0).lower() if word else statement[start]


# -- bind values ---------------------------------------------------------------------------------


def _json_text(value) -> str:
    return json.dumps(value, ensure_ascii=False, default=str)


def _bind_value(value, arrays: bool):
    """A value as the driver takes it. Texts stay untyped, so the server casts them to the
    column's type ('10' into an integer, '2024-01-31' into a date); a dict becomes JSON text;
    a list becomes an array (`= any(:ids)`), or JSON text where there are no arrays."""
    if value is None or isinstance(value, (str, bool, int)):
        return value
    if isinstance(value, float):
        return None if math.isnan(value) else value
    if value is pd.NA or value is pd.NaT:
        return None
    if isinstance(value, np.datetime64):
        return None if np.isnat(value) else pd.Timestamp(value).to_pydatetime()
    if isinstance(value, np.generic):
        return _bind_value(value.item(), arrays)
    if isinstance(value, pd.Timestamp):
        return value.to_pydatetime()
    if isinstance(value, np.ndarray):
        value = value.tolist()
    if isinstance(value, dict):
        return _json_text(value)
    if isinstance(value, (list, tuple, set, frozenset)):
        items = [_bind_value(item, arrays) for item in value]
        return items if arrays else _json_text(items)
    if isinstance(value, (bytearray, memoryview)):
        return bytes(value)
    if not arrays and isinstance(value, (Decimal, UUID, date, time_of_day, timedelta)):
        return value.isoformat(sep=" ") if isinstance(value, datetime) else str(value)
    return value


class BindError(ValueError):
    """A :name of the text has no value among the parameters."""


_PLACEHOLDERS = {
    "format": lambda i, name: "%s",
    "pyformat": lambda i, name: f"%({name})s",
    "qmark": lambda i, name: "?",
    "numeric": lambda i, name: f":{i + 1}",
    "named": lambda i, name: f":{name}",
}


def _render(sql: str, params, style: str, arrays: bool, unbound_as_null: bool = False):
    """(text for the driver, its parameters): each :name becomes the style's placeholder.

    Without parameters, or without binds in the text, the text goes unchanged and without
    parameters, so that a script's % and colons reach the server as written.
    """
    binds = find_binds(sql)
    if not binds or not (params or unbound_as_null):
        return sql, None
    params = params or {}
    placeholder = _PLACEHOLDERS[style]
    escape_percent = style in ("format", "pyformat")
    pieces, values, last = [], [], 0
    for start, end, name in binds:
        if name in params:
            value = _bind_value(params[name], arrays)
        elif unbound_as_null:
            value = None
        else:
            raise BindError(f"O parâmetro :{name} não tem valor")
        text = sql[last:start]
        pieces.append(text.replace("%", "%%") if escape_percent else text)
        pieces.append(placeholder(len(values), f"p{len(values)}"))
        values.append(value)
        last = end
    tail = sql[last:]
    pieces.append(tail.replace("%", "%%") if escape_percent else tail)
    if style in ("pyformat", "named"):
        values = {f"p{i}": value for i, value in enumerate(values)}
    return "".join(pieces), values


# -- frames --------------------------------------------------------------------------------------

_INTEGER_OIDS = {20, 21, 23, 26}  # int8, int2, int4, oid
_FLOAT_OIDS = {700, 701, 1700}  # float4, float8, numeric (loaded as float)
_TEXT_OIDS = {19, 25, 1042, 1043}  # name, text, bpchar, varchar
_BOOL_OID, _TIMESTAMP_OID, _TIMESTAMPTZ_OID = 16, 1114, 1184


def _integers(values):
    try:
        return np.array(values, dtype=np.int64)
    except TypeError:  # nulls among them: a nullable integer column, never floats
        objects = np.array(values, dtype=object)
        missing = np.equal(objects, None)
        objects[missing] = 0
        return pd.arrays.IntegerArray(objects.astype(np.int64), missing)


def _objects(values):
    return np.fromiter(values, dtype=object, count=len(values))


def _column_by_oid(values, oid):
    if oid in _INTEGER_OIDS:
        return _integers(values)
    if oid in _FLOAT_OIDS:
        return np.array(values, dtype=np.float64)  # None becomes NaN
    if oid in _TEXT_OIDS:
        return np.array(values, dtype=object)
    if oid == _BOOL_OID:
        return _objects(values) if None in values else np.array(values, dtype=bool)
    if oid == _TIMESTAMP_OID:
        return np.array(values, dtype="datetime64[us]")
    if oid == _TIMESTAMPTZ_OID:
        return pd.to_datetime(_objects(values), utc=True)
    return _objects(values)


def _column_by_values(values):
    kinds = {type(value) for value in values if value is not None}
    if kinds == {int}:
        return _integers(values)
    if kinds and kinds <= {int, float}:
        return np.array(values, dtype=np.float64)
    if kinds == {bool} and None not in values:
        return np.array(values, dtype=bool)
    if kinds == {datetime}:
        return pd.to_datetime(_objects(values))
    return _objects(values)


_EMPTY = {oid: np.int64 for oid in _INTEGER_OIDS} | {oid: np.float64 for oid in _FLOAT_OIDS}
_EMPTY |= {_BOOL_OID: bool, _TIMESTAMP_OID: "datetime64[us]"}


def _frame(names, type_codes, rows, by_oid: bool) -> pd.DataFrame:
    """A frame of fetched rows: integers stay integers (nullable ones too), numeric is float,
    texts and everything else are objects with None for null. Columns keep their order and
    duplicate names, also when there are no rows."""
    if rows:
        columns = list(zip(*rows, strict=True))
        if by_oid:
            arrays = [
                _column_by_oid(col, oid) for col, oid in zip(columns, type_codes, strict=True)
            ]
        else:
            arrays = [_column_by_values(col) for col in columns]
    else:
        arrays = [
            np.array([], dtype=_EMPTY.get(oid, object) if by_oid else object) for oid in type_codes
        ]
    frame = pd.DataFrame(
        {
            i: pd.Series(a, dtype=object if a.dtype == object else None, copy=False)
            for i, a in enumerate(arrays)
        },
        copy=False,
    )
    frame.columns = list(names)
    return frame


# -- connections ---------------------------------------------------------------------------------


class _Target:
    """One database: its engine (process-wide, pooled) and how its driver takes binds."""

    def __init__(self, key: str, url: URL):
        self.key = key
        self.psycopg = url.get_backend_name() == "postgresql"
        self.sqlite = url.get_backend_name() == "sqlite"
        self.engine = create_engine(url, pool_pre_ping=True, pool_recycle=3600)
        self.style = "format" if self.psycopg else self.engine.dialect.paramstyle
        if self.psycopg:
            event.listen(self.engine, "connect", _prepare_psycopg)
        if self.sqlite:
            event.listen(self.engine, "connect", _prepare_sqlite)

    def begin(self, raw) -> None:
        if self.sqlite:  # the driver's own transactions are off (_prepare_sqlite): open one
            raw.cursor().execute("begin")


def _prepare_psycopg(connection, _record) -> None:
    connection.adapters.register_loader("numeric", FloatLoader)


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
_engines: dict[str, _Target] = {}  # by the connection's settings
_resolved: dict = {}  # (name, secrets version, system variable) -> _Target


def get_target(name=None) -> _Target:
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
            target = _engines[key] = _Target(key, url)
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


# -- the result cache ----------------------------------------------------------------------------


class _ResultCache:
    """Frames by connection, text and bind values; a caller takes one only when it is younger
    than the caller's own pttl. The least recently used go first."""

    def __init__(self, size: int):
        self.size = size
        self.entries: OrderedDict = OrderedDict()
        self.lock = threading.Lock()

    def get(self, key, ttl: float):
        with self.lock:
            entry = self.entries.get(key)
            if entry is None or time.monotonic() - entry[0] >= ttl:
                return None
            self.entries.move_to_end(key)
            frame = entry[1]
        return frame.copy(deep=True)

    def put(self, key, frame) -> None:
        with self.lock:
            self.entries[key] = (time.monotonic(), frame.copy(deep=True))
            self.entries.move_to_end(key)
            while len(self.entries) > self.size:
                self.entries.popitem(last=False)

    def clear(self) -> None:
        with self.lock:
            self.entries.clear()


_cache = _ResultCache(CACHE_ENTRIES)


# -- transactions --------------------------------------------------------------------------------

# The transactions open in this thread (or task), by connection key.
_open: ContextVar = ContextVar("qorva_open_transactions", default=MappingProxyType({}))


class _Transaction:
    """One connection, held from enter to exit: committed when the block ends, rolled back when
    it raises. Every Db on the same connection in the same thread joins it meanwhile; a
    transaction opened inside another on the same connection joins the outer one."""

    def __init__(self, db: "Db"):
        self.db = db
        self.raw = None
        self.target = None
        self.token = None

    def __enter__(self) -> "Db":
        self.target = get_target(self.db.pdatabase)
        if self.target.key in _open.get():
            return self.db.query(None)
        self.raw = self.target.engine.raw_connection()
        try:
            self.target.begin(self.raw)
        except BaseException:
            self.raw.close()
            raise
        self.token = _open.set({**_open.get(), self.target.key: self})
        return self.db.query(None)

    def __exit__(self, kind, error, trace) -> bool:
        if self.raw is None:
            return False
        _open.reset(self.token)
        raw, self.raw = self.raw, None
        try:
            if kind is None:
                raw.commit()
            else:
                _rollback(raw)
        finally:
            raw.close()
        return False


def _rollback(raw) -> None:
    try:
        raw.rollback()
    except Exception:
        raw.invalidate()  # the connection is gone (a restarted server): drop it from the pool


# -- Db ------------------------------------------------------------------------------------------

_ALL = object()  # returning: the whole rows
_IDENTIFIER = re.compile(r"[^\W\d]\w*\Z")
_DIRECTION = re.compile(r"(?i)(asc|desc)(\s+nulls\s+(first|last))?\Z")
# Statements a check does not run: they would end its transaction, or (copy, with a server file
# or program) act outside it.
_NOT_CHECKED = {
    "copy",
    "begin",
    "start",
    "commit",
    "end",
    "rollback",
    "abort",
    "savepoint",
    "release",
    "prepare",
}
_EXPLAINABLE = {"select", "with", "values", "table", "insert", "update", "delete", "merge"}


def quote_identifier(name: str) -> str:
    return '"' + str(name).replace('"', '""') + '"'


_NAME_PART = r'\s*(?:"(?:[^"]|"")+"|[^."]*[^."\s])\s*'
_TABLE = re.compile(rf"{_NAME_PART}(?:\.{_NAME_PART}){{0,2}}\Z")


def quote_table(name: str) -> str:
    """A table name as identifiers: `param`, `public.param` and `"My table"` are all fine."""
    name = str(name)
    if not _TABLE.match(name):
        raise ValueError(f"Nome de tabela inválido: {name!r}")
    parts = re.findall(r'"(?:[^"]|"")+"|[^."]+', name)
    return ".".join(
        part.strip() if part.strip().startswith('"') else quote_identifier(part.strip())
        for part in parts
    )


class Db:
    """A statement (or none) on a connection, with its settings.

    psql: SQL text with :name binds; pparams: their values; pstop: on failure show the error
    and end the page run; pdatabase: a connection of the secrets file (None, "" and
    "postgresql" are the system database); pttl: seconds to keep the result frame;
    pautocommit: True commits when execute returns, False leaves nothing committed.
    """

    def __init__(
        self, psql=None, pparams=None, pstop=False, pdatabase=None, pttl=None, pautocommit=True
    ):
        self.psql = psql
        self.pparams = pparams
        self.pstop = bool(pstop)
        self.pdatabase = pdatabase
        self.pttl = pttl
        self.pautocommit = pautocommit

    def __repr__(self) -> str:
        return f"Db(pdatabase={self.pdatabase!r}, psql={(self.psql or '')[:40]!r})"

    def __del__(self):
        """Nothing to release: a connection is held only while a call runs."""

    def query(self, psql, pparams=None, pstop=None, pdatabase=None, pttl=None, pautocommit=None):
        """A new Db for another statement; what is not given is taken from this one."""
        return Db(
            psql,
            pparams,
            self.pstop if pstop is None else pstop,
            self.pdatabase if pdatabase is None else pdatabase,
            pttl,
            self.pautocommit if pautocommit is None else pautocommit,
        )

    def transaction(self, fn=None):
        """`with db.transaction() as t:` or `db.transaction(lambda t: ...)`: the writes made
        through `t`, or any Db on the same connection in this thread, commit together or
        not at all."""
        if fn is None:
            return _Transaction(self)
        with _Transaction(self) as db:
            return fn(db)

    # -- running

    def execute(self, result=True, checksyntax=False):
        """The rows of the last statement that gives rows, as a DataFrame (empty when none
        does); None with result=False. checksyntax=True gives (faulty, message) instead and
        leaves nothing behind."""
        if checksyntax:
            return self._check()
        if not self.psql:
            raise ValueError("Db sem comando SQL")
        try:
            return self._run(self.psql, self.pparams, bool(result))
        except Exception as error:
            if self.pstop:
                _stop_page(error)
            raise

    def _run(self, sql, params, want_rows: bool):
        target = get_target(self.pdatabase)
        joined = _open.get().get(target.key)
        ttl = _seconds(self.pttl)
        if target.psycopg:
            text, values = _render(sql, params, target.style, arrays=True)
            statements = [(text, values)]
        else:
            statements = [
                _render(part, params, target.style, arrays=False) for part in split_statements(sql)
            ]
        key = None
        if want_rows and ttl and joined is None:
            key = (target.key, repr(statements))
            frame = _cache.get(key, ttl)
            if frame is not None:
                return frame
        if joined is not None:
            frame = _execute(target, joined.raw, statements, want_rows)
        else:
            raw = target.engine.raw_connection()
            try:
                target.begin(raw)
                try:
                    frame = _execute(target, raw, statements, want_rows)
                except BaseException:
                    _rollback(raw)
                    raise
                if self.pautocommit:
                    raw.commit()
                else:
                    _rollback(raw)
            finally:
                raw.close()
        if key is not None:
            _cache.put(key, frame)
        return frame

    def _check(self):
        """Runs each statement in a transaction that is always rolled back, a select or a
        write only as EXPLAIN; unbound names bind as null; commit and the like, and copy, are
        skipped, so nothing of the text outlives the check."""
        raw = None
        try:
            if not self.psql or not str(self.psql).strip():
                return True, "Nenhum comando SQL"
            target = get_target(self.pdatabase)
            raw = target.engine.raw_connection()
            target.begin(raw)
            cursor = raw.cursor()
            for number, statement in enumerate(split_statements(self.psql), 1):
                word = _first_word(statement)
                if word in _NOT_CHECKED:
                    continue
                if target.psycopg and word in _EXPLAINABLE:
                    statement = "explain " + statement
                text, values = _render(
                    statement,
                    self.pparams,
                    target.style,
                    arrays=target.psycopg,
                    unbound_as_null=True,
                )
                cursor.execute("savepoint qorva_check")
                try:
                    if target.psycopg:
                        psycopg.ClientCursor(raw.driver_connection).execute(text, values)
                    else:
                        cursor.execute(text, values or ())
                except Exception as error:
                    if getattr(error, "sqlstate", None) == "25001":  # cannot run in a block
                        cursor.execute("rollback to savepoint qorva_check")
                        continue
                    return True, _message(error, number)
                cursor.execute("release savepoint qorva_check")
            return False, "SQL OK"
        except Exception as error:
            return True, _message(error)
        finally:
            if raw is not None:
                _rollback(raw)
                raw.close()

    # -- tables

    def select(self, table, fields="*", conditions=None, orderby=None, params=None):
        """Rows of a table. fields: "*", {} (all), {column or expression: caption} or a select
        list; conditions: {column: value} (equal, joined by and; None is null) or a text
        beginning " where"; orderby: {column or caption: "asc"/"desc"} or a text."""
        binds = dict(params or {})
        if isinstance(fields, dict) and fields:
            columns = ", ".join(
                f"{_expression(k)} as {quote_identifier(v)}" for k, v in fields.items()
            )
        elif isinstance(fields, str) and fields.strip():
            columns = fields
        else:
            columns = "*"
        sql = f"select {columns} from {quote_table(table)}"
        sql += _where(conditions, binds, "w", required=False)
        sql += _order(orderby, fields if isinstance(fields, dict) else {})
        return self.query(sql, binds).execute()

    def insert(self, table, fields, returning=_ALL):
        """Inserts one row; gives the `returning` columns of it (the whole row by default, id
        included; None: nothing)."""
        return self._change("INSERT", table, fields or {}, None, returning)

    def update(self, table, fields, conditions, returning=_ALL):
        """Sets `fields` in the rows that match `conditions` ({column: value}, or an SQL
        condition); no condition is refused. Gives the `returning` columns of those rows."""
        if not fields:
            raise ValueError("update sem campos")
        _where(conditions, {}, "w", required=True)
        return self._change("UPDATE", table, fields, conditions, returning)

    def delete(self, table, conditions, returning=_ALL):
        """Deletes the rows that match `conditions`, as update; no condition is refused."""
        _where(conditions, {}, "w", required=True)
        return self._change("DELETE", table, None, conditions, returning)

    def model(
        self,
        action=None,
        pstop=None,
        pdatabase=None,
        table=None,
        fields=None,
        filter=None,
        params=None,
        returning=_ALL,
    ):
        """One write named by `action`: "INSERT", "UPDATE" or "DELETE" (filter: the conditions
        of the last two). `params` go to the table's triggers and are not stored."""
        db = self.query(None, pstop=pstop, pdatabase=pdatabase)
        kind = str(action or "").strip().upper()
        if kind not in ("INSERT", "UPDATE", "DELETE"):
            raise ValueError(f"Ação inválida: {action!r} (INSERT, UPDATE ou DELETE)")
        if kind == "UPDATE" and not fields:
            raise ValueError("update sem campos")
        if kind != "INSERT":
            _where(filter, {}, "w", required=True)
        values = None if kind == "DELETE" else (fields or {})
        return db._change(
            kind, table, values, filter if kind != "INSERT" else None, returning, params
        )

    def _change(self, action, table, fields, conditions, returning, params=None):
        """The statement of one insert, update or delete, with the table's triggers around it
        (utils.library.triggers)."""

        def statement(db, values, wanted):
            binds: dict = {}
            if action == "INSERT":
                values = _json_for_json_columns(db, table, values or {})
                if values:
                    names = ", ".join(quote_identifier(name) for name in values)
                    marks = ", ".join(_bind(binds, "v", value) for value in values.values())
                    sql = f"insert into {quote_table(table)} ({names}) values ({marks})"
                else:
                    sql = f"insert into {quote_table(table)} default values"
            elif action == "UPDATE":
                if not values:
                    raise ValueError("update sem campos")
                values = _json_for_json_columns(db, table, values)
                assignments = ", ".join(
                    f"{quote_identifier(name)} = {_bind(binds, 'v', value)}"
                    for name, value in values.items()
                )
                sql = f"update {quote_table(table)} set {assignments}"
                sql += _where(conditions, binds, "w", required=True)
            else:
                sql = f"delete from {quote_table(table)}"
                sql += _where(conditions, binds, "w", required=True)
            return db._write(sql, binds, wanted)

        return triggers.around(
            self, action, table, fields, conditions, returning, statement, params
        )

    def _write(self, sql, binds, returning):
        clause = _returning(returning)
        return self.query(sql + clause, binds).execute(result=bool(clause))

    @staticmethod
    def df_clean(df):
        """The frame with plain values that JSON can carry: None for every missing value,
        Python numbers, ISO texts for dates and times, base64 for bytes."""
        return df_clean(df)


def _seconds(ttl) -> float:
    try:
        ttl = float(ttl or 0)
    except (TypeError, ValueError):
        return 0.0
    return ttl if ttl > 0 and math.isfinite(ttl) else 0.0


def _execute(target: _Target, raw, statements, want_rows: bool):
    description, rows = None, None
    if target.psycopg:
        ((text, values),) = statements
        with psycopg.ClientCursor(raw.driver_connection) as cursor:
            cursor.execute(text, values)
            if want_rows:
                while True:
                    if cursor.description is not None:
                        description, rows = cursor.description, cursor.fetchall()
                    if not cursor.nextset():
                        break
    else:
        cursor = raw.cursor()
        try:
            for text, values in statements:
                cursor.execute(text, values if values is not None else ())
                if want_rows and cursor.description is not None:
                    description, rows = cursor.description, cursor.fetchall()
        finally:
            cursor.close()
    if not want_rows:
        return None
    if description is None:
        return pd.DataFrame()
    names = [column[0] for column in description]
    type_codes = [column[1] for column in description]
    return _frame(names, type_codes, rows, by_oid=target.psycopg)


def _expression(key) -> str:
    return quote_identifier(key) if _IDENTIFIER.match(str(key)) else str(key)


def _bind(binds: dict, prefix: str, value) -> str:
    name = f"qorva_{prefix}{len(binds)}"
    while name in binds:
        name += "_"
    binds[name] = value
    return f":{name}"


def _where(conditions, binds: dict, prefix: str, required: bool) -> str:
    if isinstance(conditions, dict) and conditions:
        tests = []
        for column, value in conditions.items():
            if value is None:
                tests.append(f"{quote_identifier(column)} is null")
            else:
                tests.append(f"{quote_identifier(column)} = {_bind(binds, prefix, value)}")
        return " where " + " and ".join(tests)
    if isinstance(conditions, str) and conditions.strip():
        text = conditions.strip()
        return " " + text if _first_word(text) == "where" else " where " + text
    if required:
        raise ValueError("Recusado: alteração ou exclusão sem condição atingiria a tabela toda")
    return ""


def _order(orderby, fields: dict) -> str:
    if isinstance(orderby, dict) and orderby:
        terms = []
        for column, direction in orderby.items():
            direction = str(direction or "asc").strip()
            if not _DIRECTION.match(direction):
                raise ValueError(f"Ordem inválida para {column!r}: {direction!r}")
            # A key is quoted as a name (a column or a caption) unless it is one of the
            # expressions of the select list itself.
            term = (
                column
                if column in fields and not _IDENTIFIER.match(str(column))
                else (quote_identifier(column))
            )
            terms.append(f"{term} {direction}")
        return " order by " + ", ".join(terms)
    if isinstance(orderby, str) and orderby.strip():
        text = orderby.strip()
        return " " + text if text.lower().startswith("order") else " order by " + text
    return ""


def _returning(returning) -> str:
    if returning is None or (isinstance(returning, str) and not returning.strip()):
        return ""
    if returning is _ALL or (isinstance(returning, str) and returning.strip() == "*"):
        return " returning *"
    if isinstance(returning, str):
        names = [name.strip() for name in returning.split(",")]
        if all(_IDENTIFIER.match(name) for name in names):
            return " returning " + ", ".join(map(quote_identifier, names))
        return " returning " + returning
    return " returning " + ", ".join(quote_identifier(name) for name in returning)


def _json_for_json_columns(db: Db, table, fields: dict) -> dict:
    """Lists meant for json columns go as JSON text; elsewhere a list binds as an array."""
    if not any(isinstance(value, (list, tuple)) for value in fields.values()):
        return fields
    target = get_target(db.pdatabase)
    if not target.psycopg:
        return fields
    types = db.query(
        "select attname, format_type(atttypid, atttypmod) as type from pg_attribute "
        "where attrelid = to_regclass(:table) and attnum > 0 and not attisdropped",
        {"table": quote_table(table)},
    ).execute()
    json_columns = {row.attname for row in types.itertuples() if row.type in ("json", "jsonb")}
    return {
        name: _json_text(value)
        if name in json_columns and isinstance(value, (list, tuple))
        else value
        for name, value in fields.items()
    }


def _message(error: Exception, statement: int | None = None) -> str:
    text = str(error).strip() or type(error).__name__
    return f"Comando {statement}: {text}" if statement and statement > 1 else text


def _stop_page(error: Exception) -> None:
    """Shows the error and ends the page run, when there is a page run; else returns."""
    try:
        from streamlit.runtime.scriptrunner import get_script_run_ctx
    except ImportError:
        return
    if get_script_run_ctx(suppress_warning=True) is None:
        return
    import streamlit as st

    st.error(f"Erro no banco de dados: {_message(error)}")
    st.stop()


# -- export --------------------------------------------------------------------------------------


def _plain(value):
    if value is None or isinstance(value, (str, bool, int, float, dict, list)):
        if isinstance(value, float) and not math.isfinite(value):
            return None
        return value
    if value is pd.NA or value is pd.NaT:
        return None
    if isinstance(value, np.generic):
        return _plain(value.item())
    if isinstance(value, (pd.Timestamp, datetime)):
        return value.isoformat(sep=" ")
    if isinstance(value, (date, time_of_day)):
        return value.isoformat()
    if isinstance(value, timedelta):  # as PostgreSQL reads an interval back
        return f"{value.total_seconds()!r} seconds"
    if isinstance(value, Decimal):
        return float(value) if value.is_finite() else None
    if isinstance(value, (bytes, bytearray, memoryview)):
        import base64

        return base64.b64encode(bytes(value)).decode("ascii")
    if isinstance(value, tuple):
        return [_plain(item) for item in value]
    if isinstance(value, np.ndarray):
        return [_plain(item) for item in value.tolist()]
    return str(value)


def df_clean(df: pd.DataFrame) -> pd.DataFrame:
    """A copy of the frame (same rows, columns and order) whose cells are plain values: None
    for NaN, NaT and NA, Python numbers, ISO texts for dates and times, base64 for bytes."""
    clean = df.astype(object).where(df.notna().to_numpy(), None)
    for position in range(clean.shape[1]):
        column = clean.iloc[:, position]
        clean.isetitem(
            position, pd.Series([_plain(v) for v in column], index=column.index, dtype=object)
        )
    return clean
