"""Db: the one road to the system database and to the connections of the secrets file.

    Db("select * from users where id = :id", {"id": 7}).execute()     # a DataFrame
    Db(pdatabase="erp").query("update t set a = :a", {"a": 1}).execute(result=False)
    Db().select("users", {"name": "Nome"}, {"active": True}, {"Nome": "asc"})
    with Db().transaction() as db:                                     # all or nothing
        db.insert("a", {...}); db.delete("b", {"id": 3})

A Db holds only its settings: it connects when a statement runs, from a pool shared by the
whole process, and gives the connection back when the call ends. So it is cheap to make, may be
shared between threads, and `__del__()` has nothing to release.

The pieces it stands on: db_text (binds, quoting, clauses), db_frames (rows into frames and
back) and db_connections (engines and the secrets file's connections).
"""

import math
import pickle
import re
import threading
import time
from collections import OrderedDict
from contextvars import ContextVar
from datetime import date, timedelta
from datetime import time as time_of_day
from decimal import Decimal
from types import MappingProxyType
from uuid import UUID

import pandas as pd
import psycopg

from utils.library import db_text as sql_text
from utils.library import triggers
from utils.library.db_connections import (
    SYSTEM,
    SYSTEM_URL_VARIABLE,
    Target,
    connection_lost,
    get_engine,
    get_target,
)
from utils.library.db_frames import (
    cells_of,
    df_clean,
    fetch_columns,
    rows_frame,
    stamps_as_text,
)
from utils.library.db_text import (
    BindError,
    find_binds,
    first_word,
    json_text,
    quote_identifier,
    quote_table,
    render,
    split_statements,
)
from utils.library.db_values import read_rows

__all__ = [
    "CACHE_ENTRIES",
    "SYSTEM",
    "SYSTEM_URL_VARIABLE",
    "BindError",
    "Db",
    "TransactionFailed",
    "df_clean",
    "find_binds",
    "get_engine",
    "get_target",
    "quote_identifier",
    "quote_table",
    "rows_together",
    "split_statements",
    "transaction_open",
]

CACHE_ENTRIES = 256

# Also read by the table triggers (utils.library.triggers), which build and join writes.
_ALL = sql_text.ALL  # returning: the whole rows
_ID = object()  # returning: the id where the table has one, else the whole rows
_IDENTIFIER = sql_text.IDENTIFIER
_where = sql_text.where


# -- the result cache ----------------------------------------------------------------------------


# Cells no caller can change in place: an object column of these alone is shared as it is.
_IMMUTABLE = (str, int, float, bool, type(None), Decimal, date, time_of_day, timedelta, UUID, bytes)
# What pandas' inference names a column whose cells are all of those, or numpy's scalars of them,
# missing ones aside (None, NaN, NaT and NA: none of them can be changed in place either). Any
# other kind ("mixed" among them) is looked at cell by cell.
_IMMUTABLE_KINDS = frozenset(
    "empty string bytes integer floating mixed-integer-float decimal boolean date datetime"
    " datetime64 time timedelta timedelta64".split()
)


class _Kept:
    """A frame as the cache keeps it: the frame, and its object columns of mutable cells (JSON,
    arrays) pickled, so that each taker gets cells of its own."""

    __slots__ = ("frame", "mutable")

    def __init__(self, frame: pd.DataFrame):
        self.frame = frame.copy(deep=True)
        self.mutable = {}
        for position, (_, column) in enumerate(frame.items()):  # by place: names may repeat
            if not pd.api.types.is_object_dtype(column.dtype):
                continue
            cells = column.to_numpy()
            if pd.api.types.infer_dtype(cells, skipna=True) in _IMMUTABLE_KINDS:
                continue
            if not all(isinstance(cell, _IMMUTABLE) for cell in cells):
                self.mutable[position] = pickle.dumps(cells, pickle.HIGHEST_PROTOCOL)

    def taken(self) -> pd.DataFrame:
        frame = self.frame.copy(deep=True)
        for position, cells in self.mutable.items():
            frame.isetitem(
                position, pd.Series(pickle.loads(cells), index=frame.index, dtype=object)
            )
        return frame


class _ResultCache:
    """Frames by connection, text and bind values; a caller takes one only when it is younger
    than the caller's own pttl. The least recently used go first.

    Each caller gets a frame of its own, which no other caller and no later taker sees: a
    copy of the columns' data (a write through `df[col].array[i]` passes by pandas' copy on
    write), with cells of its own where they can be changed in place (a dict's `pop`, a
    list's `append`); texts, numbers and dates are shared, as nobody can change them."""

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
            kept = entry[1]
        return kept.taken()

    def put(self, key, frame) -> None:
        kept = _Kept(frame)
        with self.lock:
            self.entries[key] = (time.monotonic(), kept)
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


class TransactionFailed(RuntimeError):
    """A statement failed inside a transaction() block and the block ended without raising:
    PostgreSQL had already undone the transaction, so nothing of the block was committed."""


class _Transaction:
    """One connection, held from enter to exit: committed when the block ends, rolled back when
    it raises. Every Db on the same connection in the same thread joins it meanwhile; a
    transaction opened inside another on the same connection joins the outer one at a save
    point: when the inner block fails, only its writes are undone and the outer goes on.

    A statement that fails aborts the whole transaction in PostgreSQL, even when the code
    catches its error: the block (inner or outer) whose statement failed then raises
    TransactionFailed, naming that statement's error, instead of ending as if it committed."""

    def __init__(self, db: "Db"):
        self.db = db
        self.raw = None
        self.target = None
        self.token = None
        self.outer = None  # the transaction joined at a save point
        self.savepoint = None  # that save point's name
        self.depth = 0  # save points open in this connection's transaction
        self.failure = None  # the first statement that failed in this connection's transaction
        self.failure_before = None  # the outer's failure when this save point was made

    def __enter__(self) -> "Db":
        self.target = get_target(self.db.pdatabase)
        joined = _open.get().get(self.target.key)
        if joined is not None:
            if self.target.psycopg:
                # Named by depth: a block's name is its own, whatever save points of the same
                # name the code inside made, and each is gone once its block ends.
                name = f"qorva_block_{joined.depth + 1}"
                _savepoint(joined, f"savepoint {name}")
                joined.depth += 1
                self.outer, self.savepoint, self.failure_before = joined, name, joined.failure
            return self.db.query(None)
        try:
            self.raw = self.target.engine.raw_connection()
        except Exception as error:
            _stop_page_when_lost(self.db, error)
            raise
        try:
            self.target.begin(self.raw)
        except BaseException:
            self.raw.close()
            self.raw = None
            raise
        self.token = _open.set({**_open.get(), self.target.key: self})
        return self.db.query(None)

    def __exit__(self, kind, error, trace) -> bool:
        if self.outer is not None:
            return self._leave_savepoint(kind)
        if self.raw is None:
            return False
        _open.reset(self.token)
        raw, self.raw = self.raw, None
        if kind is not None:
            _rollback(raw)
            raw.close()
            return False
        try:
            if self.target.psycopg and _aborted(raw):
                raise TransactionFailed(_undone(self.failure)) from self.failure
            raw.commit()
        except Exception as failure:
            _rollback(raw)
            _stop_page_when_lost(self.db, failure)
            raise
        finally:
            raw.close()
        return False

    def _leave_savepoint(self, kind) -> bool:
        outer, self.outer = self.outer, None
        name = self.savepoint
        outer.depth -= 1
        failed = kind is None and _aborted(outer.raw)
        if kind is None and not failed:
            _savepoint(outer, f"release savepoint {name}")
            return False
        first = outer.failure
        try:
            # Rolling back to a save point keeps it: released too, so that no block outside
            # finds it in place of its own.
            _savepoint(outer, f"rollback to savepoint {name}; release savepoint {name}")
            outer.failure = self.failure_before
        except Exception:
            if not failed:
                return False  # the block's own error goes on; the outer cannot commit anyway
            raise
        if failed:
            raise TransactionFailed(_undone(first)) from first
        return False

    def note(self, error: BaseException) -> None:
        """Keeps the first error that aborted the transaction; a statement refused only because
        of it (PostgreSQL's "current transaction is aborted") raises TransactionFailed, naming
        that one, in place of its own error."""
        if self.failure is not None:
            if getattr(error, "sqlstate", None) == _ABORTED:
                raise TransactionFailed(_undone(self.failure)) from self.failure
        elif self.target.psycopg and _aborted(self.raw):
            self.failure = error


_ABORTED = "25P02"  # in_failed_sql_transaction


def _savepoint(transaction: _Transaction, statement: str) -> None:
    with transaction.raw.driver_connection.cursor() as cursor:
        cursor.execute(statement)


def _aborted(raw) -> bool:
    status = raw.driver_connection.info.transaction_status
    return status == psycopg.pq.TransactionStatus.INERROR


def _undone(failure) -> str:
    reason = _message(failure) if failure is not None else "um comando falhou"
    return f"Transação desfeita pelo banco de dados, nada foi gravado: {reason}"


def transaction_open(pdatabase=None) -> bool:
    """Whether this thread (or task) holds a transaction() on that connection."""
    opened = _open.get()
    return bool(opened) and get_target(pdatabase).key in opened


def _rollback(raw) -> None:
    try:
        raw.rollback()
    except Exception:
        raw.invalidate()  # the connection is gone (a restarted server): drop it from the pool


# -- Db ------------------------------------------------------------------------------------------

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
# "(" opens a query in parentheses, "(select 1) union (select 2)": a select too.
_EXPLAINABLE = {"select", "with", "values", "table", "insert", "update", "delete", "merge", "("}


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
            _stop_page_when_lost(self, error)
            if self.pstop:
                _stop_page(error)
            raise

    def _run(self, sql, params, want_rows: bool):
        target = get_target(self.pdatabase)
        joined = _open.get().get(target.key)
        ttl = _seconds(self.pttl)
        if target.psycopg:
            text, values = render(sql, params, target.style, arrays=True)
            statements = [(text, values)]
        else:
            statements = [
                render(part, params, target.style, arrays=False) for part in split_statements(sql)
            ]
        key = None
        if want_rows and ttl and joined is None:
            key = (target.key, repr(statements))
            frame = _cache.get(key, ttl)
            if frame is not None:
                return frame
        if joined is not None:
            try:
                frame = _execute(target, joined.raw, statements, want_rows)
            except BaseException as error:
                joined.note(error)
                raise
        elif want_rows and self.pautocommit and target.psycopg and _plain_read(sql):
            frame = _read_alone(target, statements)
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

    def rows(self, names=False):
        """The rows of the statement as a list of tuples, for the small reads of the host
        (settings, one value, an access check): no frame, and no transaction of its own. Inside
        a transaction() on the same connection it runs on that transaction's connection. With
        names=True, (the column names, the rows)."""
        if not self.psql:
            raise ValueError("Db sem comando SQL")
        try:
            columns, rows = self._rows()
            return (columns, rows) if names else rows
        except Exception as error:
            _stop_page_when_lost(self, error)
            if self.pstop:
                _stop_page(error)
            raise

    def _rows(self):
        return _small_reads([self])[0]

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
                word = first_word(statement)
                if word in _NOT_CHECKED:
                    continue
                if target.psycopg and word in _EXPLAINABLE:
                    # The option list keeps a "(" that opens the query from being read as one.
                    statement = "explain (costs off) " + statement
                text, values = render(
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
                f"{sql_text.expression(k)} as {quote_identifier(v)}" for k, v in fields.items()
            )
        elif isinstance(fields, str) and fields.strip():
            columns = fields
        else:
            columns = "*"
        sql = f"select {columns} from {quote_table(table)}"
        sql += _where(conditions, binds, "w", required=False)
        sql += sql_text.order(orderby, fields if isinstance(fields, dict) else {})
        return self.query(sql, binds).execute()

    def insert(self, table, fields, returning=_ID):
        """Inserts one row; gives the `returning` columns of it (by default its id, or the whole
        row where the table has no id column; None: nothing)."""
        return self._change("INSERT", table, fields or {}, None, returning)

    def update(self, table, fields, conditions, returning=_ID):
        """Sets `fields` in the rows that match `conditions` ({column: value}, or an SQL
        condition); no condition is refused. Gives the `returning` columns of those rows."""
        if not fields:
            raise ValueError("update sem campos")
        _where(conditions, {}, "w", required=True)
        return self._change("UPDATE", table, fields, conditions, returning)

    def delete(self, table, conditions, returning=_ID):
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
        returning=_ID,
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
                    marks = ", ".join(sql_text.bind(binds, "v", value) for value in values.values())
                    sql = f"insert into {quote_table(table)} ({names}) values ({marks})"
                else:
                    sql = f"insert into {quote_table(table)} default values"
            elif action == "UPDATE":
                if not values:
                    raise ValueError("update sem campos")
                values = _json_for_json_columns(db, table, values)
                assignments = ", ".join(
                    f"{quote_identifier(name)} = {sql_text.bind(binds, 'v', value)}"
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
        clause = sql_text.returning(_ALL if returning is _ID else returning)
        result = self.query(sql + clause, binds).execute(result=bool(clause))
        return _id_or_rows(result) if returning is _ID else result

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


def _psycopg_rows(cursor, text, values, want_rows: bool):
    description, rows = None, None
    cursor.execute(text, values)
    if want_rows:
        while True:
            if cursor.description is not None:
                description = cursor.description
                rows = fetch_columns(cursor, len(description))
            if not cursor.nextset():
                break
    return description, rows


def _execute(target: Target, raw, statements, want_rows: bool):
    description, rows = None, None
    if target.psycopg:
        ((text, values),) = statements
        with psycopg.ClientCursor(raw.driver_connection) as cursor:
            stamps_as_text(cursor)
            description, rows = _psycopg_rows(cursor, text, values, want_rows)
    else:
        cursor = raw.cursor()
        try:
            for text, values in statements:
                cursor.execute(text, values if values is not None else ())
                if want_rows and cursor.description is not None:
                    description = cursor.description
                    rows = cells_of(cursor.fetchall(), len(description))
        finally:
            cursor.close()
    if not want_rows:
        return None
    if description is None:
        return pd.DataFrame()
    names = [column[0] for column in description]
    type_codes = [column[1] for column in description]
    return rows_frame(names, type_codes, rows, by_oid=target.psycopg)


def _id_or_rows(frame):
    """The id column of the written rows where the table has one, else the whole rows."""
    return frame[["id"]] if frame is not None and "id" in frame.columns else frame


def rows_together(reads: list) -> list:
    """Small reads (Db objects) sent together, in one round trip on one connection when they
    read one database: (column names, rows) of each, in their order. Inside a transaction() on
    that database they run on its connection."""
    if not reads:
        return []
    if not all(read.psql for read in reads):
        raise ValueError("Db sem comando SQL")
    first = reads[0]
    try:
        return _small_reads(reads)
    except Exception as error:
        _stop_page_when_lost(first, error)
        if first.pstop:
            _stop_page(error)
        raise


def _small_reads(reads: list) -> list:
    target = get_target(reads[0].pdatabase)
    if any(get_target(read.pdatabase) is not target for read in reads[1:]):
        return [read.rows(names=True) for read in reads]
    if not target.psycopg:  # other drivers: the ordinary road, as plain rows
        answers = []
        for read in reads:
            frame = read._run(read.psql, read.pparams, True).astype(object)
            frame = frame.where(frame.notna(), None)
            rows = list(frame.itertuples(index=False, name=None))
            answers.append(([str(c) for c in frame.columns], rows))
        return answers
    statements = [render(read.psql, read.pparams, target.style, arrays=True) for read in reads]
    joined = _open.get().get(target.key)
    if joined is not None:
        try:
            return _fetch(joined.raw.driver_connection, statements)
        except BaseException as error:
            joined.note(error)
            raise
    # A pooled connection the server ended meanwhile (a restart) is replaced before the reads
    # are sent; once sent, they are not sent again (see `Target.unpinged`).
    with target.unpinged() as raw:
        return _fetch_alone(raw, statements)


# -- plain reads: one round trip each --------------------------------------------------------------

_READ_WORDS = {"select", "values", "table", "with", "("}
# Words that may make a read write something, or hold what only a transaction keeps: such a
# statement takes the ordinary road. Looked for in the whole text, strings included: a word
# seen where it does no harm only costs the round trips saved.
_NOT_PLAIN = re.compile(
    r"(?i)\b(insert|update|delete|merge|into|copy|call|lock|nextval|setval|pg_advisory\w*)\b"
)


def _plain_read(sql: str) -> bool:
    """Whether the text is a single statement that only reads, and may be asked again on another
    connection when the one it was sent on turns out to be gone."""
    return (
        first_word(sql) in _READ_WORDS
        and not _NOT_PLAIN.search(sql)
        and (len(split_statements(sql)) == 1)
    )


def _read_alone(target: Target, statements):
    """A plain read's frame in one round trip: a pooled connection not asked first, and no begin
    and commit around the statement. A connection found gone is replaced before the read is
    sent; a read sent is never sent again (`Target.unpinged`)."""
    with target.unpinged() as raw:
        return _autocommitted(raw, lambda: _execute(target, raw, statements, True))


def _fetch_alone(raw, statements) -> list:
    return _autocommitted(raw, lambda: _fetch_fresh_plans(raw.driver_connection, statements))


def _autocommitted(raw, work):
    """work() on the connection with each statement committed by the server on its own: no
    begin and commit around it. A connection that fails gone leaves the pool."""
    connection = raw.driver_connection
    connection.autocommit = True
    try:
        return work()
    except psycopg.Error:
        if connection.broken or connection.closed:
            raw.invalidate()  # the connection is gone: drop it from the pool
        raise
    finally:
        try:
            if not connection.closed:
                connection.autocommit = False
        except Exception:
            raw.invalidate()


def _fetch_fresh_plans(connection, statements) -> list:
    """_fetch, asked once more when a statement this connection prepared earlier no longer
    fits the table (a column's type changed since): its prepared statements are dropped first,
    so that the read is planned anew."""
    try:
        return _fetch(connection, statements)
    except psycopg.errors.FeatureNotSupported:
        # The server's words depend on its language; this state, on a read, means that plan.
        # Any other refusal of a feature is refused again below.
        pass
    connection.execute("deallocate all")  # the driver forgets its own names of them too
    return _fetch(connection, statements)


def _fetch(connection, statements) -> list:
    """(column names, rows as tuples) of each statement; nothing for one that gives no rows.

    The values go apart from the text, so a statement that a connection runs again and again
    (the settings of every page run, its access check) is planned once there, not each time.
    Several statements go out together and their answers come back together."""
    cursors = [psycopg.Cursor(connection) for _ in statements]
    try:
        if len(statements) == 1:
            cursors[0].execute(*statements[0])
        else:
            with connection.pipeline():
                for cursor, (text, values) in zip(cursors, statements, strict=True):
                    cursor.execute(text, values)
        return [
            ([column.name for column in cursor.description], _all_rows(cursor))
            if cursor.description is not None
            else ([], [])
            for cursor in cursors
        ]
    finally:
        for cursor in cursors:
            cursor.close()


def _all_rows(cursor) -> list:
    return read_rows(cursor, 0, cursor.pgresult.ntuples, cursor.fetchall)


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
        name: json_text(value)
        if name in json_columns and isinstance(value, (list, tuple))
        else value
        for name, value in fields.items()
    }


def _message(error: Exception, statement: int | None = None) -> str:
    text = str(error).strip() or type(error).__name__
    return f"Comando {statement}: {text}" if statement and statement > 1 else text


LOST = "O banco de dados do sistema não responde. Tente de novo em instantes."


def _in_page_run() -> bool:
    try:
        from streamlit.runtime.scriptrunner import get_script_run_ctx
    except ImportError:
        return False
    return get_script_run_ctx(suppress_warning=True) is not None


def _stop_page(error: Exception) -> None:
    """Shows the error and ends the page run, when there is a page run; else returns."""
    if not _in_page_run():
        return
    import streamlit as st

    st.error(f"Erro no banco de dados: {_message(error)}")
    st.stop()


class SystemDatabaseLost(BaseException):
    """The system database did not answer, inside `lost_unsaid()`. A BaseException, as the
    framework's stop is: it passes every handler of `Exception` on its way to the caller."""


_LOSS_UNSAID: ContextVar[bool] = ContextVar("qorva_loss_unsaid", default=False)


class lost_unsaid:
    """Within it, a page run that finds the system database unreachable raises
    `SystemDatabaseLost` instead of saying so where the page happens to be drawing: for a
    caller that says it in its own place."""

    def __enter__(self):
        self._token = _LOSS_UNSAID.set(True)

    def __exit__(self, *exc):
        _LOSS_UNSAID.reset(self._token)
        return False


def _stop_page_when_lost(db: "Db", error: Exception) -> None:
    """Without the system database no page can go on: a page run that finds it unreachable
    (stopped, restarting, its connection cut) says so plainly and ends, instead of failing
    with a traceback; what it wrote in a transaction is rolled back as the stop unwinds. The
    next run connects again. Outside a page run (scheduler, API), the error goes on."""
    if db.pdatabase not in (None, "", SYSTEM) or not connection_lost(error):
        return
    if not _in_page_run():
        return
    import streamlit as st

    from utils.library.syslog import savelog

    savelog("sys", pType="error", pClass=__name__, pDef="Db", pMessage=_message(error))
    if _LOSS_UNSAID.get():
        raise SystemDatabaseLost(LOST) from error
    st.error(LOST, icon=":material/cloud_off:")
    st.stop()
