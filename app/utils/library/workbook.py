"""A frame as an Excel workbook (.xlsx), for download buttons."""

import functools
import io
import json
import math
import tempfile
from datetime import date, datetime, time, timedelta
from decimal import Decimal

import numpy as np
import pandas as pd

from utils.library.db_frames import present
from utils.library.db_values import beyond_datetime, is_infinite
from utils.library.values import is_empty, plain

# What a sheet's cell holds: 15 significant digits, days from 1900-03-01 on (the sheet's calendar
# counts a 29 February 1900 that never was, so earlier days read back a day off), a time of day
# to the millisecond, and texts of up to 32,767 characters.
_DIGITS = 15
_LARGEST_WHOLE = 10**_DIGITS
_FIRST_DAY = date(1900, 3, 1)
TEXT_LIMIT = 32_767
# The writer puts a number in the file with 16 significant digits: one above this would be
# rounded past the largest float, and read back as an infinity.
_LARGEST_NUMBER = 1.797693134862315e308


class TextTooLong(ValueError):
    """A text of the frame is longer than a sheet's cell holds."""


def _is_whole_held(value: int) -> bool:
    return -_LARGEST_WHOLE < value < _LARGEST_WHOLE


def _significant_digits(value: Decimal) -> int:
    """Without rounding to the decimal context, as normalize() would."""
    return len("".join(map(str, value.as_tuple().digits)).strip("0")) or 1


def _sheet_moment(value: datetime):
    """A time stamp as the sheet holds it, or its text where the sheet would change it."""
    if beyond_datetime(value):
        return value.isoformat(sep=" ")
    if value.tzinfo is not None:
        value = value.replace(tzinfo=None)  # the wall time shown, as the sheet has no zones
    if is_infinite(value) or value.date() < _FIRST_DAY or value.microsecond % 1000:
        return value.isoformat(sep=" ")
    return value


def _infinity(value) -> str:
    """An infinity as PostgreSQL writes it: the sheet's only cell for one is an error, which
    holds no sign."""
    return "Infinity" if value > 0 else "-Infinity"


def _excel_cell(value):
    """A cell as the sheet holds it: the value, or its text where the sheet would change it."""
    value = plain(value)
    if isinstance(value, bool) or value is None or isinstance(value, str | time):
        return value
    if isinstance(value, datetime):
        return _sheet_moment(value)
    if isinstance(value, date):
        return str(value) if is_infinite(value) or value < _FIRST_DAY else value
    if isinstance(value, int):
        return value if _is_whole_held(value) else str(value)
    if isinstance(value, float):
        if math.isinf(value):
            return _infinity(value)
        if abs(value) > _LARGEST_NUMBER:
            return repr(value)
        return None if math.isnan(value) else value
    if isinstance(value, Decimal):
        if value.is_nan():
            return "NaN"  # PostgreSQL's numeric NaN, a stored value
        if value.is_infinite():
            return _infinity(value)
        if _significant_digits(value) > _DIGITS:
            return str(value)
        number = float(value)
        # A numeric past the largest float, or so small it would read back as zero: its text.
        if abs(number) > _LARGEST_NUMBER or (number == 0 and not value.is_zero()):
            return str(value)
        return number
    if isinstance(value, timedelta):
        return str(value)
    if isinstance(value, dict | list):
        return json.dumps(value, ensure_ascii=False, default=str)
    return str(value)


def _cells(series: pd.Series) -> list:
    """A column's cells as Python values, None where missing (a Decimal NaN is a value)."""
    if isinstance(series.dtype, pd.DatetimeTZDtype):
        series = series.dt.tz_localize(None)  # the wall time shown, as Excel has no zones
    values = series.astype(object)
    if series.hasnans:
        values = values.where(present(series.to_frame())[:, 0], None)
    return values.tolist()


def _writer(sheet, formats, series: pd.Series, cells: list):
    """The sheet's write method for every present cell of the column, and its format; a column
    whose cells the sheet might change gets one that looks at each cell."""
    dtype = series.dtype
    if pd.api.types.is_bool_dtype(dtype):
        return sheet.write_boolean, None
    if pd.api.types.is_integer_dtype(dtype):
        if all(_is_whole_held(cell) for cell in cells if cell is not None):
            return sheet.write_number, None
    elif pd.api.types.is_float_dtype(dtype):
        numbers = np.abs(series.to_numpy(dtype=float, na_value=np.nan))
        if not (
            numbers > _LARGEST_NUMBER
        ).any():  # no infinity, nothing the file would round to one
            return sheet.write_number, None
    kinds = {type(cell) for cell in cells if cell is not None}
    if kinds == {str}:
        return sheet.write_string, None
    return functools.partial(_write_any, sheet, formats), None


def _write_any(sheet, formats, row, column, value, _format=None):
    cell = _excel_cell(value)
    if cell is None:
        return
    if isinstance(cell, str):
        sheet.write_string(row, column, cell)
        return
    style = next((f for kind, f in formats.items() if isinstance(cell, kind)), None)
    sheet.write(row, column, cell, style)


def _text_length(value) -> int:
    if isinstance(value, str):
        return len(value)
    if isinstance(value, dict | list):
        return len(_excel_cell(value))
    return 0


def _check_texts(df: pd.DataFrame) -> None:
    """Refuses a frame with a text longer than a cell holds, naming its column: the writer would
    cut it without a word."""
    for position in range(df.shape[1]):
        column = df.iloc[:, position]
        if column.dtype.kind in "biufcmM" or isinstance(column.dtype, pd.DatetimeTZDtype):
            continue
        if isinstance(column.dtype, pd.StringDtype):
            longest = int(column.str.len().max(skipna=True) or 0)
        else:
            longest = max(map(_text_length, column.tolist()), default=0)
        if longest > TEXT_LIMIT:
            raise TextTooLong(
                f"df_to_xls: a coluna {df.columns[position]!r} tem um texto de {longest:,} "
                f"caracteres, e uma célula da planilha guarda até {TEXT_LIMIT:,}"
            )


# Rows converted at a time: the workbook is written row by row to a file of its own
# (constant_memory), so memory stays that of one chunk, whatever the frame's length.
_CHUNK = 2_000
_SHEET_ROWS, _SHEET_COLUMNS = 1_048_576, 16_384


def _write_sheet(book, df: pd.DataFrame, sheet_name) -> None:
    """The frame's labels and cells on a new sheet of `book`, row after row."""
    sheet = book.add_worksheet(str(sheet_name)[:31] or "Dados")
    bold = book.add_format({"bold": True})
    formats = {
        datetime: book.add_format({"num_format": "dd/mm/yyyy hh:mm:ss"}),
        date: book.add_format({"num_format": "dd/mm/yyyy"}),
        time: book.add_format({"num_format": "hh:mm:ss"}),
    }
    levels = df.columns.nlevels
    headers = [label if isinstance(label, tuple) else (label,) for label in df.columns]
    for r in range(levels):
        for c, parts in enumerate(headers):
            part = parts[r] if r < len(parts) else None
            sheet.write_string(r, c, "" if is_empty(part) else str(part), bold)
    for start in range(0, len(df), _CHUNK):
        part = df.iloc[start : start + _CHUNK]
        columns = [_cells(part.iloc[:, c]) for c in range(part.shape[1])]
        writers = [
            _writer(sheet, formats, part.iloc[:, c], cells) for c, cells in enumerate(columns)
        ]
        for r, row in enumerate(zip(*columns, strict=True), start=start + levels):
            for c, cell in enumerate(row):
                if cell is not None:
                    write, style = writers[c]
                    write(r, c, cell, style)
    sheet.freeze_panes(levels, 0)


def df_to_xls(df: pd.DataFrame, sheet_name: str = "Dados") -> bytes:
    """An Excel workbook (.xlsx) of a frame, for a download button.

    Column labels of several levels (a pivot's) give one header row per level. Dates and times
    keep their type; texts, JSON and other values are written as text (a text that begins
    with "=" stays a text, not a formula). A value the sheet would change is written as its
    text: a whole number or decimal of more than 15 digits, a number too near the largest a
    double holds to be written as one, an infinity, a date before 1 March
    1900 (the sheet's calendar is a day off before it), a time stamp with parts of a millisecond,
    PostgreSQL's infinite dates; an infinite number shows as an error cell. Zoned time stamps
    show their wall time (a frame of Db holds them in UTC). A frame with a text
    longer than a cell holds (32,767 characters) is refused, naming its column.

    Parameters
    ----------
    df : pandas.DataFrame
        The frame to write. Its index is not written.
    sheet_name : str
        Name of the sheet. Default "Dados".

    Returns
    -------
    bytes
        The workbook.
    """
    import xlsxwriter

    if not isinstance(df, pd.DataFrame):
        raise TypeError("df_to_xls: espera um DataFrame")
    # A sheet's own bounds: past them the writer drops the cells without a word.
    rows, columns = len(df) + df.columns.nlevels, df.shape[1]
    if rows > _SHEET_ROWS or columns > _SHEET_COLUMNS:
        raise ValueError(
            f"df_to_xls: {len(df):,} linhas e {columns:,} colunas não cabem numa planilha "
            f"(até {_SHEET_ROWS - df.columns.nlevels:,} linhas e {_SHEET_COLUMNS:,} colunas)"
        )
    _check_texts(df)
    buffer = io.BytesIO()
    options = {"constant_memory": True, "remove_timezone": True, "nan_inf_to_errors": True}
    # The rows wait in a file of the writer's until the workbook closes: in a folder of this
    # build's own, removed when the build fails too.
    with tempfile.TemporaryDirectory(prefix="xlsx-") as scratch:
        book = xlsxwriter.Workbook(buffer, options | {"tmpdir": scratch})
        _write_sheet(book, df, sheet_name)
        book.close()
    return buffer.getvalue()
