"""A frame as an Excel workbook (.xlsx), for download buttons."""

import io
import json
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


def df_to_xls(df: pd.DataFrame, sheet_name: str = "Dados") -> bytes:
    """An Excel workbook (.xlsx) of a frame, for a download button.

    Column labels of several levels (a pivot's) give one header row per level. Dates and times
    keep their type; texts, JSON and other values are written as text.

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
    buffer = io.BytesIO()
    book = xlsxwriter.Workbook(buffer, {"in_memory": True, "remove_timezone": True})
    sheet = book.add_worksheet(str(sheet_name)[:31] or "Dados")
    bold = book.add_format({"bold": True})
    formats = {
        datetime: book.add_format({"num_format": "dd/mm/yyyy hh:mm:ss"}),
        date: book.add_format({"num_format": "dd/mm/yyyy"}),
        time: book.add_format({"num_format": "hh:mm:ss"}),
    }
    levels = df.columns.nlevels
    for c, label in enumerate(df.columns):
        parts = label if isinstance(label, tuple) else (label,)
        for r, part in enumerate(parts):
            sheet.write(r, c, "" if is_empty(part) else str(part), bold)
    for r, row in enumerate(df.itertuples(index=False, name=None), start=levels):
        for c, value in enumerate(row):
            cell = _excel_cell(value)
            if cell is None:
                continue
            style = next((f for kind, f in formats.items() if isinstance(cell, kind)), None)
            sheet.write(r, c, cell, style)
    sheet.freeze_panes(levels, 0)
    book.close()
    return buffer.getvalue()
