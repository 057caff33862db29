"""What counts as empty, a frame's cell as a plain Python value, and the label map of a frame's
``id`` column: the value rules the other dashboard helpers share."""

import math
from datetime import date
from typing import Any

import numpy as np
import pandas as pd


def is_empty(value: Any) -> bool:
    """Whether a value counts as empty: None, the empty text or a missing value of a frame.

    0, False, blanks and empty collections are values, not empty.

    Parameters
    ----------
    value : Any
        The value to test.

    Returns
    -------
    bool
        True for None, "", NaN, NaT and pandas' NA.
    """
    if value is None:
        return True
    if isinstance(value, str):
        return value == ""
    if isinstance(value, float | np.floating):
        return math.isnan(value)
    if isinstance(value, np.datetime64 | np.timedelta64):
        return bool(np.isnat(value))
    return value is pd.NA or value is pd.NaT


def plain(value: Any) -> Any:
    """A frame cell as a plain Python value: numpy scalars unwrapped, time stamps as datetime,
    missing values as None."""
    if is_empty(value) and not isinstance(value, str):
        return None
    if isinstance(value, pd.Timestamp):
        return value.to_pydatetime()
    if isinstance(value, np.datetime64):
        return pd.Timestamp(value).to_pydatetime()
    if isinstance(value, pd.Timedelta):
        return value.to_pytimedelta()
    if isinstance(value, np.generic):
        return value.item()
    return value


def make_label_map(df: pd.DataFrame) -> dict:
    """Map each value of a frame's ``id`` column to the text shown for it.

    The text is the row's ``label`` column, or, without one, its first other column; a missing
    label shows the id itself. Made for ``format_func`` of choice inputs whose options are
    ``df['id'].to_list()``.

    Parameters
    ----------
    df : pandas.DataFrame
        A frame with an ``id`` column and, usually, a ``label`` column.

    Returns
    -------
    dict
        {id: label text}, ids as plain Python values.
    """
    if "id" not in df.columns:
        raise KeyError("make_label_map: the frame has no 'id' column")
    others = [c for c in df.columns if c != "id"]
    label = "label" if "label" in df.columns else (others[0] if others else "id")
    ids = df["id"].to_list()
    labels = df[label].to_list()
    return {
        plain(i): str(i) if is_empty(text) else str(plain(text))
        for i, text in zip(ids, labels, strict=True)
    }


def _column_bytes(values) -> list:
    """A column's content as byte strings that differ when any cell differs."""
    if isinstance(values.dtype, np.dtype) and values.dtype != object:
        return [np.ascontiguousarray(values.to_numpy()).tobytes()]
    array = getattr(values, "array", values)
    if isinstance(array, pd.arrays.DatetimeArray | pd.arrays.TimedeltaArray):
        return [array.asi8.tobytes()]
    if isinstance(array, pd.arrays.IntegerArray | pd.arrays.FloatingArray | pd.arrays.BooleanArray):
        return [array._data.tobytes(), array._mask.tobytes()]
    arrow = getattr(array, "_pa_array", None)
    if arrow is not None:  # texts kept by pyarrow: its buffers, as they are
        return [
            repr((chunk.offset, len(chunk))).encode()
            + b"".join(bytes(b) for b in chunk.buffers() if b)
            for chunk in arrow.chunks
        ]
    cells = values.to_numpy(dtype=object)
    if set(map(type, cells)) == {date}:  # a column of dates, as day numbers
        return [np.fromiter(map(date.toordinal, cells), dtype=np.int64, count=len(cells)).tobytes()]
    # Texts as they are, other cells (None, NaN, decimals, JSON) by their printed form after a
    # mark; with the lengths, so that no cut between cells can match another.
    texts = [cell if type(cell) is str else "\0" + repr(cell) for cell in cells]
    lengths = np.fromiter(map(len, texts), dtype=np.int64, count=len(texts))
    return [lengths.tobytes(), "".join(texts).encode("utf-8", "surrogatepass")]


def frame_key(df) -> str:
    """A text that changes whenever the frame's cells, index, column names or types change,
    for a widget key that must follow its data. Made from the data themselves in one pass,
    not from a printed form (which leaves out the middle of a long frame).

    Parameters
    ----------
    df : pandas.DataFrame
        The frame (a Series or an Index also serve).

    Returns
    -------
    str
        The SHA-256 hex digest of the frame's content.
    """
    import hashlib

    digest = hashlib.sha256()
    frame = df.to_frame() if isinstance(df, pd.Series) else df
    if isinstance(frame, pd.Index):
        frame = frame.to_frame(index=False)
    header = (list(map(repr, frame.columns)), list(map(str, frame.dtypes)), frame.shape)
    digest.update(repr(header).encode("utf-8"))
    index = frame.index
    parts = []
    if isinstance(index, pd.RangeIndex):
        digest.update(repr((index.start, index.stop, index.step)).encode("utf-8"))
    else:  # read as a column: labels of several levels as tuples
        parts.append(pd.Series(index.to_flat_index(), copy=False))
    for values in [*parts, *(frame.iloc[:, c] for c in range(frame.shape[1]))]:
        for chunk in _column_bytes(values):
            digest.update(len(chunk).to_bytes(8, "little"))
            digest.update(chunk)
    return digest.hexdigest()
