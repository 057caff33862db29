"""Frames for Db: fetched rows into a DataFrame with the column types a reader expects, and a
frame back into plain values that JSON can carry."""

import base64
import functools
import itertools
import math
from datetime import date, datetime, timedelta
from datetime import time as time_of_day
from decimal import Decimal
from pathlib import Path

import numpy as np
import pandas as pd
import psycopg
from psycopg.pq import Format
from psycopg.types.string import TextLoader

from utils.library import db_columns
from utils.library.db_values import (
    ExactNumericLoader,
    is_infinite,
    read_numerics_exactly,
    read_rows,
    zoned_time_stamp_loader,
)

# -- rows into a frame ---------------------------------------------------------------------------

_INTEGER_OIDS = {20, 21, 23, 26}  # int8, int2, int4, oid
_FLOAT_OIDS = {700, 701}  # float4, float8
_NUMERIC_OID = 1700  # floats where they are exact, Decimals else (db_values)
_BOOL_OID, _DATE_OID, _TIMESTAMP_OID, _TIMESTAMPTZ_OID = 16, 1082, 1114, 1184


_EXACT = 2.0**53  # every integer below this in magnitude is exact as a float


def _integers(column):
    """int64, or Int64 when there are nulls: integers never become floats. The conversion
    stops at the first null; a column with nulls then goes through floats, which mark them,
    when its integers are exact there."""
    try:
        return column.astype(np.int64)
    except TypeError:
        pass
    floats = column.astype(np.float64)
    missing = np.isnan(floats)
    floats[missing] = 0.0
    if np.abs(floats).max(initial=0.0) < _EXACT:
        return pd.arrays.IntegerArray(floats.astype(np.int64), missing)
    filled = np.where(missing, 0, column).astype(np.int64)
    return pd.arrays.IntegerArray(filled, missing)


def _numerics(column):
    """float64 when every number is a float (db_values gives one where it is exact), else
    Decimals throughout, so that no digit is lost and no NaN is taken for a missing value."""
    if pd.api.types.infer_dtype(column, skipna=True) in ("floating", "integer", "empty"):
        return column.astype(np.float64)  # None becomes NaN
    return np.array(
        [Decimal(repr(v)) if type(v) is float else v for v in column.tolist()], dtype=object
    )


def _time_stamps(column, zoned: bool):
    """datetime64 (in UTC when zoned); the values as they came where one is beyond what it
    holds: an infinity, or a zoned time whose UTC is past the year 9999."""
    if any(map(is_infinite, column)):
        return column
    try:
        return pd.to_datetime(column, utc=True) if zoned else column.astype("datetime64[us]")
    except (OverflowError, ValueError, pd.errors.OutOfBoundsDatetime):
        return column


def _column_by_oid(column, oid):
    if oid in _INTEGER_OIDS:
        return _integers(column)
    if oid in _FLOAT_OIDS:
        return column.astype(np.float64)  # None becomes NaN
    if oid == _NUMERIC_OID:
        return _numerics(column)
    if oid == _BOOL_OID:
        return column if np.equal(column, None).any() else column.astype(bool)
    if oid == _TIMESTAMP_OID:
        return _time_stamps(column, zoned=False)
    if oid == _TIMESTAMPTZ_OID:
        return _instants(column)
    return column  # texts, dates and everything else: the values themselves, None for null


def _instants(column):
    """A timestamptz column as UTC instants. Read as the server's ISO texts (`stamps_as_text`),
    its cells are parsed in one pass over the column, instead of each becoming a datetime in the
    session's zone that pandas then asks for its offset one by one. Texts that pass does not
    read (offsets with seconds, BC, the infinities, instants past the year 9999) go through the
    driver's loader as the other reads have it, and then as any other column of time stamps."""
    first = next((value for value in column if value is not None), None)
    if isinstance(first, str):
        try:
            return pd.to_datetime(column, format="ISO8601", utc=True).as_unit("us")
        except (ValueError, OverflowError):
            load = zoned_time_stamp_loader().load
            loaded = [None if value is None else load(value.encode()) for value in column]
            column = np.array(loaded, dtype=object)
    return _time_stamps(column, zoned=True)


def stamps_as_text(cursor) -> None:
    """Has the cursor give timestamptz cells as the server wrote them, for `_instants`, when the
    server writes them as ISO texts."""
    style = cursor.connection.info.parameter_status("DateStyle") or ""
    if style.startswith("ISO"):
        cursor.adapters.register_loader(_TIMESTAMPTZ_OID, TextLoader)


def _column_by_values(column):
    kinds = {type(value) for value in column if value is not None}
    if kinds == {int}:
        return _integers(column)
    if kinds and kinds <= {int, float}:
        return column.astype(np.float64)
    if kinds == {bool} and not np.equal(column, None).any():
        return column.astype(bool)
    if kinds == {datetime}:
        return pd.to_datetime(column)
    return column


_EMPTY = {oid: np.int64 for oid in _INTEGER_OIDS} | {oid: np.float64 for oid in _FLOAT_OIDS}
_EMPTY |= {_NUMERIC_OID: np.float64, _BOOL_OID: bool, _TIMESTAMP_OID: "datetime64[us]"}


def cells_of(rows, width: int) -> np.ndarray:
    """Fetched rows as one object array of rows by columns, each cell as it came (a list stays
    one cell)."""
    cells = np.fromiter(itertools.chain.from_iterable(rows), dtype=object, count=len(rows) * width)
    return cells.reshape(len(rows), width)


_BATCH = 20_000  # rows taken from the driver at a time, while they are fresh in memory


def fetch_cells(cursor, width: int) -> np.ndarray:
    """The rows of a cursor's current result as `cells_of` gives them, taken in batches, as
    `db_values.read_rows` reads them."""
    count = cursor.pgresult.ntuples if cursor.pgresult is not None else 0
    if width == 0:
        return cells_of(cursor.fetchall(), width)
    cells = np.empty(count * width, dtype=object)
    for at in range(0, count, _BATCH):
        stop = min(at + _BATCH, count)
        batch = read_rows(cursor, at, stop, lambda n=stop - at: cursor.fetchmany(n))
        if stop < count and cursor.rownumber != stop:  # read past the driver: it follows
            cursor.scroll(stop, mode="absolute")
        size = len(batch) * width
        cells[at * width : at * width + size] = np.fromiter(
            itertools.chain.from_iterable(batch), dtype=object, count=size
        )
    return cells[: count * width].reshape(-1, width)


# -- columns read by db_columns, straight from the driver's result ------------------------------


@functools.cache
def _libpq() -> str | None:
    """The file of the libpq that the driver runs on (db_columns reads its results)."""
    implementation = psycopg.pq.__impl__
    if implementation == "binary":
        import psycopg_binary

        found = sorted(
            Path(psycopg_binary.__file__).parent.parent.glob("psycopg_binary.libs/libpq*")
        )
        return str(found[0]) if len(found) == 1 else None
    if implementation == "python":
        from psycopg.pq import _pq_ctypes

        return _pq_ctypes.libname
    from psycopg.pq.misc import find_libpq_full_path

    return find_libpq_full_path()


def _default_loader(oid: int):
    return psycopg.adapters.get_loader(oid, Format.TEXT)


@functools.cache
def _loaders() -> dict:
    """The driver's own loaders whose readings db_columns gives, by the kind it reads them as."""
    return {
        "integer": _default_loader(20),
        "real": _default_loader(701),
        "boolean": _default_loader(16),
        "text": _default_loader(25),
        "day": _default_loader(1082),
        "local_time": _default_loader(_TIMESTAMP_OID),
    }


def _kind(oid: int, loader, iso: bool, utf8: bool) -> str | None:
    """How db_columns reads a column that the cursor's loader would read (None: it does not),
    for the conversion that `_column_by_oid` makes of that oid."""
    known = _loaders()
    if oid in _INTEGER_OIDS:
        wanted = "integer"
    elif oid in _FLOAT_OIDS:
        wanted = "real"
    elif oid == _NUMERIC_OID:
        if loader is ExactNumericLoader:
            return "exact_real"
        wanted = "real"
    elif oid == _BOOL_OID:
        wanted = "boolean"
    elif oid == _TIMESTAMPTZ_OID:
        return "instant" if iso and loader is known["text"] else None
    elif oid == _DATE_OID:
        wanted = "day" if iso else None
    elif oid == _TIMESTAMP_OID:
        wanted = "local_time" if iso else None
    else:
        wanted = "text" if utf8 else None
    return wanted if wanted is not None and loader is known[wanted] else None


_ARRAYS = {"integer": np.int64, "real": np.float64, "exact_real": np.float64, "boolean": bool}
_ARRAYS |= {"local_time": np.int64, "instant": np.int64, "text": object, "day": object}


def _native_columns(cursor) -> list | None:
    """The current result's columns as `rows_frame` makes them, read by db_columns from the
    driver's result with no Python object per cell of a number or a time stamp; None where a
    column's loader, or one of its cells, is one that db_columns does not read (an infinity,
    a numeric that only a Decimal holds): the driver's loaders then read the whole result."""
    result = cursor.pgresult
    path = _libpq()
    if result is None or not result.ntuples or path is None:
        return None
    info = cursor.connection.info
    iso = (info.parameter_status("DateStyle") or "").startswith("ISO")
    utf8 = info.encoding == "utf-8"
    adapters, fallback = cursor.adapters, cursor.adapters.get_loader(0, Format.TEXT)
    oids = [column.type_code for column in cursor.description]
    kinds = [
        _kind(oid, adapters.get_loader(oid, Format.TEXT) or fallback, iso, utf8) for oid in oids
    ]
    if None in kinds:
        return None
    rows = result.ntuples
    columns = [
        (
            position,
            kind,
            np.empty(rows, dtype=_ARRAYS[kind]),
            np.empty(rows, dtype=bool) if kind in ("integer", "boolean") else None,
        )
        for position, kind in enumerate(kinds)
    ]
    if not db_columns.read_columns(path, result.pgresult_ptr, rows, result.nfields, columns):
        return None
    return [
        _finished(kind, values, missing, oid)
        for (_, kind, values, missing), oid in zip(columns, oids, strict=True)
    ]


def _finished(kind: str, values: np.ndarray, missing, oid: int):
    """A column of db_columns as `_column_by_oid` gives it from the driver's cells."""
    if kind == "integer":
        return pd.arrays.IntegerArray(values, missing) if missing.any() else values
    if kind == "boolean" and missing.any():
        cells = values.astype(object)
        cells[missing] = None
        return cells
    if kind == "local_time":
        return values.view("datetime64[us]")
    if kind == "instant":
        stamps = values.view("datetime64[us]")
        if np.isnat(stamps).all():  # no text to parse: as the driver's cells give it
            return _column_by_oid(np.full(len(values), None, dtype=object), oid)
        return pd.DatetimeIndex(stamps).tz_localize("UTC").array
    return values


def fetch_columns(cursor, width: int):
    """The columns of a cursor's current result for `rows_frame`: read by db_columns where it
    reads them, else the cells that `fetch_cells` gives."""
    if cursor.pgresult is not None and width:
        read_numerics_exactly(cursor)
        columns = _native_columns(cursor)
        if columns is not None:
            return columns
    return fetch_cells(cursor, width)


def rows_frame(names, type_codes, cells, by_oid: bool) -> pd.DataFrame:
    """A frame of fetched cells (`cells_of`), or of the columns that `fetch_columns` read:
    integers stay integers (nullable ones too), numeric is float, texts and everything else
    are objects with None for null. Columns keep their order and duplicate names, also when
    there are no rows."""
    if isinstance(cells, list):
        made = pd.DataFrame(
            {
                i: pd.Series(a, dtype=object if a.dtype == object else None, copy=False)
                for i, a in enumerate(cells)
            },
            copy=False,
        )
        made.columns = list(names)
        return made
    if len(cells):
        if by_oid:
            arrays = [_column_by_oid(cells[:, i], oid) for i, oid in enumerate(type_codes)]
        else:
            arrays = [_column_by_values(cells[:, i]) for i in range(len(names))]
    else:
        arrays = [
            np.array([], dtype=_EMPTY.get(oid, object) if by_oid else object) for oid in type_codes
        ]
    made = pd.DataFrame(
        {
            # An object column is a strided slice of all the cells: copied, it holds only its own.
            i: pd.Series(a.copy(), dtype=object) if a.dtype == object else pd.Series(a, copy=False)
            for i, a in enumerate(arrays)
        },
        copy=False,
    )
    made.columns = list(names)
    return made


# -- a frame into plain values -------------------------------------------------------------------


def plain_value(value):
    """One cell as JSON carries it and PostgreSQL reads it back: None for what is missing, ISO
    texts for dates and times ("infinity" for PostgreSQL's), an interval text for a duration,
    base64 for bytes; a number JSON cannot hold exactly (a decimal of many digits, an infinity,
    a NaN that is stored as one) as the text PostgreSQL reads back into it."""
    if value is None or isinstance(value, (str, bool, int, float, dict, list)):
        if isinstance(value, float) and not math.isfinite(value):
            # NaN marks a missing value in a frame; an infinity is a value, in PostgreSQL's words
            return None if math.isnan(value) else ("Infinity" if value > 0 else "-Infinity")
        return value
    if value is pd.NA or value is pd.NaT:
        return None
    if isinstance(value, np.generic):
        return plain_value(value.item())
    if isinstance(value, (pd.Timestamp, datetime)):
        return value.isoformat(sep=" ")
    if isinstance(value, (date, time_of_day)):
        return value.isoformat()
    if isinstance(value, timedelta):  # as PostgreSQL reads an interval back
        return f"{value.total_seconds()!r} seconds"
    if isinstance(value, Decimal):  # a number where a float says it exactly, else its text
        if not value.is_finite():
            return "NaN" if value.is_nan() else ("Infinity" if value > 0 else "-Infinity")
        number = float(value)
        return number if Decimal(repr(number)) == value else str(value)
    if isinstance(value, (bytes, bytearray, memoryview)):
        return base64.b64encode(bytes(value)).decode("ascii")
    if isinstance(value, tuple):
        return [plain_value(item) for item in value]
    if isinstance(value, np.ndarray):
        return [plain_value(item) for item in value.tolist()]
    return str(value)


def present(df: pd.DataFrame) -> np.ndarray:
    """Where the frame holds a value: not None, NaN, NaT nor NA. A Decimal NaN is a stored
    value (PostgreSQL's numeric NaN), not a missing one."""
    mask = df.notna().to_numpy(copy=True)
    for position, dtype in enumerate(df.dtypes):
        if pd.api.types.is_object_dtype(dtype) and not mask[:, position].all():
            column = df.iloc[:, position].to_numpy()
            mask[:, position] |= [type(value) is Decimal for value in column]
    return mask


def df_clean(df: pd.DataFrame) -> pd.DataFrame:
    """A copy of the frame (same rows, columns and order) whose cells are plain values: None
    for NaN, NaT and NA, Python numbers, ISO texts for dates and times, base64 for bytes."""
    clean = df.astype(object).where(present(df), None)
    for position in range(clean.shape[1]):
        column = clean.iloc[:, position]
        clean.isetitem(
            position, pd.Series([plain_value(v) for v in column], index=column.index, dtype=object)
        )
    return clean
