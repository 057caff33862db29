"""A frame as an Excel workbook (.xlsx), for download buttons."""

import functools
import io
import json
import tempfile
from datetime import date, datetime, time, timedelta
from decimal import Decimal

import pandas as pd

from utils.library.values import is_empty, plain


def _excel_cell(value):
    value = plain(value)
    if isinstance(value, datetime) and value.tzinfo is not None:
        return value.replace(tzinfo=None)
    if isinstance(value, Decimal):
        return float(value)
    if isinstance(value, time | date | bool | int | float | str) or value is None:
        return value
    if isinstance(value, timedelta):
        return str(value)
    if isinstance(value, dict | list):
        return json.dumps(value, ensure_ascii=False, default=str)
    return str(value)


# Rows converted at a time: the workbook is written row by row to a file of its own
# (constant_memory), so memory stays that of one chunk, whatever the frame's length.
_CHUNK = 2_000
_SHEET_ROWS, _SHEET_COLUMNS = 1_048_576, 16_384


def _cells(series: pd.Series) -> list:
    """A column's cells as Python values, None where missing."""
    if isinstance(series.dtype, pd.DatetimeTZDtype):
        series = series.dt.tz_localize(None)  # the wall time shown, as Excel has no zones
    values = series.astype(object)
    if series.hasnans:
        values = values.where(series.notna(), None)
    return values.tolist()


def _writer(sheet, formats, series: pd.Series, cells: list):
    """The sheet's write method for every present cell of the column, and its format; a column
    of mixed or unusual values gets one that looks at each cell."""
    dtype = series.dtype
    if pd.api.types.is_bool_dtype(dtype):
        return sheet.write_boolean, None
    if pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_complex_dtype(dtype):
        if not pd.api.types.is_timedelta64_dtype(dtype):
            return sheet.write_number, None
    if pd.api.types.is_datetime64_any_dtype(dtype):
        return sheet.write_datetime, formats[datetime]
    kinds = {type(cell) for cell in cells if cell is not None}
    if kinds == {str}:
        return sheet.write_string, None
    if kinds == {date}:
        return sheet.write_datetime, formats[date]
    if kinds <= {int, float} and kinds:
        return sheet.write_number, None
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
    with "=" stays a text, not a formula); an infinite or undefined number shows as an error
    cell.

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
    buffer = io.BytesIO()
    options = {"constant_memory": True, "remove_timezone": True, "nan_inf_to_errors": True}
    # The rows wait in a file of the writer's until the workbook closes: in a folder of this
    # build's own, removed when the build fails too.
    with tempfile.TemporaryDirectory(prefix="xlsx-") as scratch:
        book = xlsxwriter.Workbook(buffer, options | {"tmpdir": scratch})
        _write_sheet(book, df, sheet_name)
        book.close()
    return buffer.getvalue()
