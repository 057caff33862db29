"""Frames for Db: fetched rows into a DataFrame with the column types a reader expects, and a
frame back into plain values that JSON can carry."""

import base64
import itertools
import math
from datetime import date, datetime, timedelta
from datetime import time as time_of_day
from decimal import Decimal

import numpy as np
import pandas as pd
from psycopg.types.datetime import TimestamptzLoader
from psycopg.types.string import TextLoader

# -- rows into a frame ---------------------------------------------------------------------------

_INTEGER_OIDS = {20, 21, 23, 26}  # int8, int2, int4, oid
_FLOAT_OIDS = {700, 701, 1700}  # float4, float8, numeric (loaded as float)
_BOOL_OID, _TIMESTAMP_OID, _TIMESTAMPTZ_OID = 16, 1114, 1184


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


def _column_by_oid(column, oid):
    if oid in _INTEGER_OIDS:
        return _integers(column)
    if oid in _FLOAT_OIDS:
        return column.astype(np.float64)  # None becomes NaN
    if oid == _BOOL_OID:
        return column if np.equal(column, None).any() else column.astype(bool)
    if oid == _TIMESTAMP_OID:
        return column.astype("datetime64[us]")
    if oid == _TIMESTAMPTZ_OID:
        return _instants(column)
    return column  # texts, dates and everything else: the values themselves, None for null


def _instants(column):
    """A timestamptz column as UTC instants. Read as the server's ISO texts (`stamps_as_text`),
    its cells are parsed in one pass over the column, instead of each becoming a datetime in the
    session's zone that pandas then asks for its offset one by one. Texts that pass does not
    read (offsets with seconds, BC, infinity) go through the driver's own loader, which gives
    what the driver always gave, its errors included."""
    first = next((value for value in column if value is not None), None)
    if not isinstance(first, str):
        return pd.to_datetime(column, utc=True)
    try:
        return pd.to_datetime(column, format="ISO8601", utc=True).as_unit("us")
    except (ValueError, OverflowError):
        loader = TimestamptzLoader(_TIMESTAMPTZ_OID, None)
        loaded = [None if value is None else loader.load(value.encode()) for value in column]
        return pd.to_datetime(np.array(loaded, dtype=object), utc=True)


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
_EMPTY |= {_BOOL_OID: bool, _TIMESTAMP_OID: "datetime64[us]"}


def cells_of(rows, width: int) -> np.ndarray:
    """Fetched rows as one object array of rows by columns, each cell as it came (a list stays
    one cell)."""
    cells = np.fromiter(itertools.chain.from_iterable(rows), dtype=object, count=len(rows) * width)
    return cells.reshape(len(rows), width)


_BATCH = 20_000  # rows taken from the driver at a time, while they are fresh in memory


def fetch_cells(cursor, width: int) -> np.ndarray:
    """The rows of a cursor's current result as `cells_of` gives them, taken in batches."""
    count = cursor.rowcount
    if count is None or count < 0 or width == 0:
        return cells_of(cursor.fetchall(), width)
    cells = np.empty(count * width, dtype=object)
    at = 0
    while batch := cursor.fetchmany(_BATCH):
        size = len(batch) * width
        cells[at : at + size] = np.fromiter(
            itertools.chain.from_iterable(batch), dtype=object, count=size
        )
        at += size
    return cells[:at].reshape(-1, width)


def rows_frame(names, type_codes, cells: np.ndarray, by_oid: bool) -> pd.DataFrame:
    """A frame of fetched cells (`cells_of`): integers stay integers (nullable ones too),
    numeric is float, texts and everything else are objects with None for null. Columns keep
    their order and duplicate names, also when there are no rows."""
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
    """One cell as JSON carries it and PostgreSQL reads it back: None for what is missing or not
    finite, ISO texts for dates and times, an interval text for a duration, base64 for bytes."""
    if value is None or isinstance(value, (str, bool, int, float, dict, list)):
        if isinstance(value, float) and not math.isfinite(value):
            return None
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
    if isinstance(value, Decimal):
        return float(value) if value.is_finite() else None
    if isinstance(value, (bytes, bytearray, memoryview)):
        return base64.b64encode(bytes(value)).decode("ascii")
    if isinstance(value, tuple):
        return [plain_value(item) for item in value]
    if isinstance(value, np.ndarray):
        return [plain_value(item) for item in value.tolist()]
    return str(value)


def df_clean(df: pd.DataFrame) -> pd.DataFrame:
    """A copy of the frame (same rows, columns and order) whose cells are plain values: None
    for NaN, NaT and NA, Python numbers, ISO texts for dates and times, base64 for bytes."""
    clean = df.astype(object).where(df.notna().to_numpy(), None)
    for position in range(clean.shape[1]):
        column = clean.iloc[:, position]
        clean.isetitem(
            position, pd.Series([plain_value(v) for v in column], index=column.index, dtype=object)
        )
    return clean
