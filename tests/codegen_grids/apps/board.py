"""Runs one dashboard as the viewer does: fresh source from the generator, compiled as
publishing compiles it, executed in a namespace of the names dashboards use.

The dashboard is the query parameter `dashboard_id`. The signed-in user is an administrator
(login "ana", id 1) unless the session already holds one.
"""

import datetime as _dt
import hashlib
import io
import json

import pandas as pd
import st_aggrid
import streamlit as st
from st_aggrid import DataReturnMode, GridOptionsBuilder, JsCode
from utils.library import common, grid
from utils.library.boardcodegen import gerarCodigoPython, st_metric
from utils.library.db import Db
from utils.library.param import get_Param, set_Param
from utils.library.style import aggrid_total_row_js, cell_renderer_code

grid.install()

NAMES = {
    "st": st,
    "pd": pd,
    "json": json,
    "io": io,
    "hashlib": hashlib,
    "datetime": _dt.datetime,
    "st_aggrid": st_aggrid,
    "GridOptionsBuilder": GridOptionsBuilder,
    "JsCode": JsCode,
    "DataReturnMode": DataReturnMode,
    "default_renderer_code": cell_renderer_code,
    "aggrid_total_row_js": aggrid_total_row_js,
    "Db": Db,
    "get_Param": get_Param,
    "set_Param": set_Param,
    "st_metric": st_metric,
} | {name: getattr(common, name) for name in common.__all__ if not name.startswith("_")}

st.session_state.setdefault(
    "user_data", {"id": 1, "login": "ana", "type": "admin", "fullname": "Ana"}
)
st.session_state.setdefault("first_load", True)
st.session_state.setdefault("myparameters", {})

source = gerarCodigoPython(dashid=st.query_params["dashboard_id"])
st.session_state.dashboard_source = source
code = compile(source, "dashboard", "exec", optimize=2)
namespace = dict(NAMES)
exec(code, namespace, namespace)
st.session_state.first_load = False
