"""Helpers that dashboards call by bare name: emptiness, pt-BR formats, label maps, dates, files
to and from the screen, Excel export, document checks, notices and the grid theme.

The viewer star-imports this module into a dashboard's namespace, and the widget editor reads
the signatures and docstrings of some of these functions to offer their parameters, so each one
keeps a plain signature and a parameter section in its docstring.
"""

import calendar
import io
import json
import math
import re
from datetime import date, datetime, time, timedelta
from decimal import Decimal
from pathlib import Path
from typing import Any, Literal

import numpy as np
import pandas as pd
import streamlit as st
from st_aggrid.shared import StAggridTheme
from streamlit_searchbox import st_searchbox
from validate_docbr import CNH, CNPJ, CNS, CPF, PIS, RENAVAM, TituloEleitoral

__all__ = [
    "is_empty",
    "clear_sst_df",
    "make_label_map",
    "format_values",
    "_format_values",
    "build_theme_from_dict",
    "setDataFrameHeight",
    "filetoscreen",
    "screentofile",
    "df_to_xls",
    "qorva_notify",
    "validade_cpf",
    "validate_cnpj",
    "validar_documento",
    "st_searchbox",
    "gen_DateTime",
]

_JS = Path(__file__).with_name("js")

# Column-name beginnings of date and time columns (the dashboard preamble names the same ones):
# whole numbers in such columns are years, months or hours and get no thousands separator.
DATE_PREFIXES = ("dt", "data", "date", "hr", "hora", "hour")


# -- values ---------------------------------------------------------------------------------------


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


def _plain(value: Any) -> Any:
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


def clear_sst_df() -> None:
    """Drop the query results that dashboards keep in the session (keys ``sst_<name>``), so that
    their data sources query again on the next run.

    Returns
    -------
    None
    """
    for key in [k for k in st.session_state.keys() if str(k).startswith("sst_")]:
        del st.session_state[key]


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
        _plain(i): str(i) if is_empty(text) else str(_plain(text))
        for i, text in zip(ids, labels, strict=True)
    }


# -- pt-BR formats --------------------------------------------------------------------------------


def _number_text(value, decimals: int, grouping: bool = True) -> str:
    text = f"{value:,.{decimals}f}" if grouping else f"{value:.{decimals}f}"
    return text.replace(",", "\0").replace(".", ",").replace("\0", ".")


def _cell_text(value, decimals: int = 2, grouping: bool = True) -> str:
    """One value in Brazilian Portuguese form: 1.234,56, 1.234, 31/01/2026, 31/01/2026 08:05:00."""
    value = _plain(value)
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
    return str(label[-1] if isinstance(label, tuple) else label).lower()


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


# -- the grid theme -------------------------------------------------------------------------------

_THEME_BASES = ("alpine", "balham", "quartz")


def build_theme_from_dict(theme: dict) -> StAggridTheme:
    """The grid theme described by the setting ``sys_aggrid_customtheme``, already read as JSON.

    Example: ``{"base": "quartz", "params": {"fontSize": 16}, "parts": ["iconSetAlpine"]}``.

    Parameters
    ----------
    theme : dict
        "base": the base theme, one of alpine, balham, quartz; "params": theme parameters by
        name; "parts": names of theme parts. "params" and "parts" may be left out.

    Returns
    -------
    StAggridTheme
        A theme for the grid's ``theme`` argument.
    """
    if not isinstance(theme, dict):
        raise ValueError("O tema da grade deve ser um objeto JSON com base, params e parts")
    unknown = set(theme) - {"base", "params", "parts"}
    if unknown:
        raise ValueError(f"Tema da grade: chaves desconhecidas {sorted(unknown)}")
    base = theme.get("base")
    if base not in _THEME_BASES:
        raise ValueError(f"Tema da grade: base deve ser uma de {', '.join(_THEME_BASES)}")
    params = {} if theme.get("params") is None else theme["params"]
    parts = [] if theme.get("parts") is None else theme["parts"]
    if not isinstance(params, dict) or not all(isinstance(k, str) for k in params):
        raise ValueError("Tema da grade: params deve ser um objeto")
    if not isinstance(parts, list) or not all(isinstance(p, str) for p in parts):
        raise ValueError("Tema da grade: parts deve ser uma lista de textos")
    return StAggridTheme(base=base).withParams(**params).withParts(*parts)


# -- page helpers ---------------------------------------------------------------------------------

_VH = re.compile(r"\s*(\d{1,3}(?:\.\d+)?)\s*vh\s*")


def setDataFrameHeight(height: str, n: int) -> None:
    """Make the n-th data frame of the page as tall as a share of the browser window.

    Parameters
    ----------
    height : str
        A height in window units, for example "60vh".
    n : int
        Which data frame of the page, counted from 1 in page order.

    Returns
    -------
    None
    """
    match = _VH.fullmatch(str(height))
    if not match:
        raise ValueError(f"setDataFrameHeight: altura {height!r} não está em vh (ex.: '60vh')")
    if isinstance(n, bool) or not isinstance(n, int | np.integer) or n < 1:
        raise ValueError(f"setDataFrameHeight: n deve ser um número a partir de 1, não {n!r}")
    script = (_JS / "dataframe_height.js").read_text(encoding="utf-8")
    options = json.dumps({"n": int(n), "vh": float(match.group(1))})
    st.html(
        f"<script>{script}\nqorvaDataFrameHeight({options});</script>",
        width="content",
        unsafe_allow_javascript=True,
    )


def filetoscreen(df: pd.DataFrame, prefix: str = "") -> list[str]:
    """Put the first row of a frame on the screen: each column's value goes into the session
    under the column's name, so inputs with those keys show the row.

    A frame without rows puts None under every column, which empties the inputs.

    Parameters
    ----------
    df : pandas.DataFrame
        The data, usually an SQL data source's result.
    prefix : str
        Put before every key, for inputs keyed as prefix + column.

    Returns
    -------
    list[str]
        The session keys written, in column order (what ``screentofile`` reads back).
    """
    if df is None:
        return []
    if not isinstance(df, pd.DataFrame):
        raise TypeError("filetoscreen: espera um DataFrame")
    row = df.iloc[0].to_list() if len(df) else [None] * len(df.columns)
    keys = []
    for column, value in zip(df.columns, row, strict=True):
        key = f"{prefix or ''}{column}"
        st.session_state[key] = _plain(value)
        keys.append(key)
    return keys


def screentofile(data: Any, prefix: str | None = None, delete_id: bool = False) -> dict:
    """The values on the screen as a record: {column: value}, for the fields of a database write.

    Parameters
    ----------
    data : Any
        What ``filetoscreen`` returned (the session keys to read back), a list of key names, a
        mapping of column to value, or a frame (its first row). None gives an empty record.
    prefix : str, optional
        Taken off the beginning of each key to give the column name.
    delete_id : bool
        True to leave the ``id`` column out (for inserts, where the database makes it).

    Returns
    -------
    dict
        {column: plain Python value, None for a missing one}.
    """
    if data is None:
        record = {}
    elif isinstance(data, pd.DataFrame):
        record = dict(zip(data.columns, data.iloc[0].to_list(), strict=True)) if len(data) else {}
    elif isinstance(data, dict):
        record = dict(data)
    elif isinstance(data, list | tuple):
        record = {key: st.session_state.get(key) for key in data}
    else:
        raise TypeError("screentofile: espera a lista de filetoscreen, um dict ou um DataFrame")
    out = {}
    for key, value in record.items():
        column = str(key)
        if prefix and column.startswith(prefix):
            column = column[len(prefix) :]
        if delete_id and column == "id":
            continue
        out[column] = _plain(value)
    return out


def _excel_cell(value):
    value = _plain(value)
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


_NOTICE_ICONS = {
    "info": ":material/info:",
    "success": ":material/check_circle:",
    "warning": ":material/warning:",
    "error": ":material/error:",
}


def qorva_notify(
    message: str,
    kind: Literal["info", "success", "warning", "error"] = "info",
    duration: Literal["short", "long", "infinite"] | int = "short",
) -> None:
    """A short notice in the corner of the page.

    Parameters
    ----------
    message : str
        The text of the notice (Markdown).
    kind : str
        "info", "success", "warning" or "error": gives the icon. Default "info".
    duration : str or int
        "short", "long", "infinite" or seconds. Default "short".

    Returns
    -------
    None
    """
    if kind not in _NOTICE_ICONS:
        raise ValueError(f"qorva_notify: kind deve ser um de {', '.join(_NOTICE_ICONS)}")
    st.toast(str(message), icon=_NOTICE_ICONS[kind], duration=duration)


# -- documents ------------------------------------------------------------------------------------


def validade_cpf(cpf: str) -> bool:
    """Whether a CPF number is valid (its check digits), with or without points and dash.

    Parameters
    ----------
    cpf : str
        The number, such as "123.456.789-09" or "12345678909".

    Returns
    -------
    bool
    """
    return False if is_empty(cpf) else CPF().validate(str(cpf))


def validate_cnpj(cnpj: str) -> bool:
    """Whether a CNPJ number is valid (its check digits), with or without points, bar and dash;
    the letters of the alphanumeric form are accepted.

    Parameters
    ----------
    cnpj : str
        The number, such as "11.222.333/0001-81".

    Returns
    -------
    bool
    """
    return False if is_empty(cnpj) else CNPJ().validate(str(cnpj))


_DOCUMENTS = {
    "CPF": CPF,
    "CNPJ": CNPJ,
    "CNH": CNH,
    "CNS": CNS,
    "PIS": PIS,
    "RENAVAM": RENAVAM,
    "TITULO": TituloEleitoral,
}


def validar_documento(
    documento: str,
    tipo: Literal["CPF", "CNPJ", "CNH", "CNS", "PIS", "RENAVAM", "TITULO"] | None = None,
) -> bool:
    """Whether a Brazilian document number is valid.

    Parameters
    ----------
    documento : str
        The number, with or without its punctuation.
    tipo : str, optional
        CPF, CNPJ, CNH, CNS, PIS, RENAVAM or TITULO (título de eleitor). Without it a number of
        11 characters is read as a CPF and one of 14 as a CNPJ.

    Returns
    -------
    bool
    """
    if is_empty(documento):
        return False
    text = str(documento)
    if tipo is None:
        bare = re.sub(r"[.\-/\s]", "", text)
        tipo = {11: "CPF", 14: "CNPJ"}.get(len(bare))
        if tipo is None:
            return False
    kind = _DOCUMENTS.get(str(tipo).upper())
    if kind is None:
        raise ValueError(f"validar_documento: tipo deve ser um de {', '.join(_DOCUMENTS)}")
    return kind().validate(text)


# -- dates ----------------------------------------------------------------------------------------

_MASK = re.compile(r"\s*([+-]?\d+)\s*/\s*([+-]?\d+)\s*/\s*([+-]?\d+)\s*")


def _field(text: str, current: int, nines: int) -> tuple[str, int]:
    """('now' | 'shift' | 'fixed', number) for one field of a date mask."""
    if text[0] in "+-":
        return "shift", int(text)
    if len(text) >= nines and set(text) == {"9"}:
        return "now", current
    return "fixed", int(text)


def gen_DateTime(expression: str, today: date | None = None) -> str:
    """A date from a date mask, as the text "%Y-%m-%d".

    The mask is "9999/99/99" (year/month/day), optionally after "DATE:". In each field nines
    take today's value, a number with a sign shifts today's value, and a plain number is fixed;
    the day is kept within the month. "DATE:9999/-1/01" is the first day of last month,
    "DATE:9999/-1/31" its last day, "9999/99/-1" yesterday. A plain date such as "2026-01-31"
    is taken as it is.

    Parameters
    ----------
    expression : str
        The mask or the date.
    today : datetime.date, optional
        The day the mask counts from. Default: today.

    Returns
    -------
    str
        The date, such as "2026-01-31".
    """
    text = str(expression).strip()
    if text.upper().startswith("DATE:"):
        text = text[5:].strip()
    base = today or date.today()
    if isinstance(base, datetime):
        base = base.date()
    try:
        return datetime.fromisoformat(text).date().isoformat()
    except ValueError:
        pass
    match = _MASK.fullmatch(text)
    if not match:
        raise ValueError(f"gen_DateTime: {expression!r} não é uma data nem a máscara 9999/99/99")
    (ykind, y), (mkind, m), (dkind, d) = (
        _field(match.group(1), base.year, 1),
        _field(match.group(2), base.month, 2),
        _field(match.group(3), base.day, 2),
    )
    year = base.year + y if ykind == "shift" else y
    month = base.month + m if mkind == "shift" else m
    if mkind != "shift" and not 1 <= month <= 12:
        raise ValueError(f"gen_DateTime: mês {month} inválido em {expression!r}")
    year, month = year + (month - 1) // 12, (month - 1) % 12 + 1
    if not 1 <= year <= 9999:
        raise ValueError(f"gen_DateTime: ano {year} inválido em {expression!r}")
    last = calendar.monthrange(year, month)[1]
    if dkind == "shift":
        result = date(year, month, min(base.day, last)) + timedelta(days=d)
    else:
        if d < 1:
            raise ValueError(f"gen_DateTime: dia {d} inválido em {expression!r}")
        result = date(year, month, min(d, last))
    return result.isoformat()


# The language-model chat lives in its own module; pages and dashboards know it from here too.
from utils.library.chat import IA_run, ollama_integration  # noqa: E402, F401
