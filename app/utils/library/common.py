"""Helpers that dashboards call by bare name: emptiness, pt-BR formats, label maps, dates, files
to and from the screen, Excel export, document checks, notices and the grid theme.

The viewer star-imports this module into a dashboard's namespace, and the widget editor reads
the signatures and docstrings of some of these functions to offer their parameters, so each one
keeps a plain signature and a parameter section in its docstring.

What touches the page or the session is here; the rest lives in modules of its own (values,
formats, grid_theme, workbook, documents, dates) and is offered from here under the same names.
"""

import json
import re
from pathlib import Path
from typing import Any, Literal

import numpy as np
import pandas as pd
import streamlit as st
from streamlit_searchbox import st_searchbox

# The chat and the date-column prefixes are known from here too, outside the star import.
from utils.library.chat import IA_run, ollama_integration  # noqa: F401
from utils.library.dates import gen_DateTime
from utils.library.documents import validade_cpf, validar_documento, validate_cnpj
from utils.library.formats import DATE_PREFIXES, _format_values, format_values  # noqa: F401
from utils.library.grid_theme import build_theme_from_dict
from utils.library.values import frame_key, is_empty, make_label_map, plain
from utils.library.workbook import df_to_xls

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
    "frame_key",
    "qorva_notify",
    "validade_cpf",
    "validate_cnpj",
    "validar_documento",
    "st_searchbox",
    "gen_DateTime",
]

_JS = Path(__file__).with_name("js")


# -- page helpers ---------------------------------------------------------------------------------


def clear_sst_df() -> None:
    """Drop the query results that dashboards keep in the session (keys ``sst_<name>``), so that
    their data sources query again on the next run.

    Returns
    -------
    None
    """
    for key in [k for k in st.session_state.keys() if str(k).startswith("sst_")]:
        del st.session_state[key]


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
        st.session_state[key] = plain(value)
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
        out[column] = plain(value)
    return out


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
