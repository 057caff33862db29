"""What counts as empty, a frame's cell as a plain Python value, and the label map of a frame's
``id`` column: the value rules the other dashboard helpers share."""

import math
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
