"""Numbers, dates and times in Brazilian Portuguese form, as formats for a pandas Styler:
1.234,56, 1.234, 31/01/2026, 31/01/2026 08:05:00."""

import math
from datetime import date, datetime, time
from decimal import Decimal

import numpy as np
import pandas as pd

from utils.library.values import is_empty, plain

# Column-name beginnings of date and time columns (the dashboard preamble names the same ones):
# whole numbers in such columns are years, months or hours and get no thousands separator.
DATE_PREFIXES = ("dt", "data", "date", "hr", "hora", "hour")


def _number_text(value, decimals: int, grouping: bool = True) -> str:
    # A whole number with "d": "f" would make a float of it, and round one past 2**53.
    spec = "d" if isinstance(value, int) else f".{decimals}f"
    text = format(value, ("," if grouping else "") + spec)
    return text.replace(",", "\0").replace(".", ",").replace("\0", ".")


def _cell_text(value, decimals: int = 2, grouping: bool = True) -> str:
    """One value in Brazilian Portuguese form: 1.234,56, 1.234, 31/01/2026, 31/01/2026 08:05:00."""
    value = plain(value)
    if value is None:
        return ""
    if isinstance(value, bool):
        return str(value)
    if isinstance(value, int):
        return _number_text(value, 0, grouping)
    if isinstance(value, float):
        return _number_text(value, decimals, grouping) if math.isfinite(value) else str(value)
    if isinstance(value, Decimal):
        return _number_text(value, decimals, grouping) if value.is_finite() else str(value)
    if isinstance(value, datetime):
        if value.time() == time(0) and value.tzinfo is None:
            return value.strftime("%d/%m/%Y")
        return value.strftime("%d/%m/%Y %H:%M:%S")
    if isinstance(value, date):
        return value.strftime("%d/%m/%Y")
    return str(value)


class _Formatter:
    """The formatter of one column for a pandas Styler (picklable, unlike a lambda)."""

    def __init__(self, decimals: int, grouping: bool):
        self.decimals, self.grouping = decimals, grouping

    def __call__(self, value) -> str:
        return _cell_text(value, self.decimals, self.grouping)


def _formatted(column: pd.Series) -> bool:
    """Whether a column holds numbers, dates or times (not texts, booleans or other objects)."""
    dtype = column.dtype
    if pd.api.types.is_bool_dtype(dtype):
        return False
    if pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_datetime64_any_dtype(dtype):
        return True
    if not pd.api.types.is_object_dtype(dtype):
        return False
    sample = next((v for v in column if not is_empty(v)), None)
    return isinstance(sample, int | float | Decimal | date | np.number) and not isinstance(
        sample, bool | np.bool_
    )


def _column_name(label) -> str:
    """The name a column's form goes by: of a label of several levels, its last non-empty one,
    so that a pivot's row field (("dt_ano", "")) is known by its own name."""
    if isinstance(label, tuple):
        label = next((part for part in reversed(label) if str(part) != ""), "")
    return str(label).lower()


def _format_values(df: pd.DataFrame, decimals: int = 2) -> dict:
    """Formats for ``df.style.format(...)``: numbers, dates and times in Brazilian Portuguese.

    Numbers get "." between thousands and "," before the decimals (1.234,56); whole numbers
    none (1.234), and none either in columns whose names begin with a date or time word
    (dt, data, date, hr, hora, hour), where they are years or hours. Dates are shown as
    31/01/2026 and time stamps as 31/01/2026 08:05:00; missing values as an empty text. Text
    columns are left alone. Works with two-level column labels too.

    Parameters
    ----------
    df : pandas.DataFrame
        The frame to be styled.
    decimals : int
        Decimal places of fractional numbers. Default 2.

    Returns
    -------
    dict
        {column label: formatter}, for the columns that hold numbers, dates or times.
    """
    formats = {}
    for label in df.columns:
        column = df[label]
        if isinstance(column, pd.DataFrame):  # a repeated label: the Styler cannot tell them
            continue
        if not _formatted(column):
            continue
        grouping = not _column_name(label).startswith(DATE_PREFIXES)
        formats[label] = _Formatter(decimals, grouping)
    return formats


def format_values(df: pd.DataFrame) -> dict:
    """Formats for ``df.style.format(...)``, as dashboards use it: ``df.style.format(format_values(df))``.

    Numbers, dates and times are shown in Brazilian Portuguese (1.234,56; 31/01/2026); see
    ``_format_values``.

    Parameters
    ----------
    df : pandas.DataFrame
        The frame to be styled.

    Returns
    -------
    dict
        {column label: formatter}.
    """
    return _format_values(df)
