"""The page the run tests serve: the dashboard named in the session, generated afresh or read
from its stored form, executed in a namespace like the viewer's. The neighbours the viewer,
the task runner, the reports and the charts will supply are recorders here."""

import base64
import hashlib
import io
import json
import marshal
from datetime import datetime

import pandas as pd
import st_aggrid
import streamlit as st
from st_aggrid import DataReturnMode, GridOptionsBuilder, JsCode
from utils.library import boardcodegen, common, style
from utils.library.crypt import code_key, decrypt_string, string_to_32_bytes
from utils.library.db import Db
from utils.library.param import get_Param, set_Param

OUTSIDE = [
    "run_qorva_task",
    "openDash",
    "openDialogDash",
    "importDash",
    "GoogleChart",
    "viewReport",
    "IA_run",
]
calls = st.session_state.setdefault("outside_calls", [])


def recorder(name):
    def record(*args, **kwargs):
        calls.append([name, [str(a) for a in args], {k: str(v) for k, v in kwargs.items()}])

    return record


namespace = {name: getattr(common, name) for name in common.__all__}
namespace.update(
    st=st,
    pd=pd,
    json=json,
    io=io,
    hashlib=hashlib,
    datetime=datetime,
    st_aggrid=st_aggrid,
    GridOptionsBuilder=GridOptionsBuilder,
    JsCode=JsCode,
    DataReturnMode=DataReturnMode,
    default_renderer_code=style.cell_renderer_code,
    aggrid_total_row_js=style.aggrid_total_row_js,
    Db=Db,
    get_Param=get_Param,
    set_Param=set_Param,
    st_metric=boardcodegen.st_metric,
)
namespace.update({name: recorder(name) for name in OUTSIDE})

dashid = st.session_state.dashid
if st.session_state.get("stored"):
    stored = Db("select dashboardcode from dashboard where id = :id", {"id": dashid}).execute()
    marker, token = stored.iloc[0]["dashboardcode"].split("\n", 1)
    assert marker == "{CRYPT3}|"
    code = marshal.loads(base64.b64decode(decrypt_string(token, string_to_32_bytes(code_key()))))
else:
    code = compile(boardcodegen.gerarCodigoPython(dashid=dashid), "<string>", "exec")
exec(code, namespace, namespace)  # noqa: S102 - the dashboard, as the viewer runs it
st.session_state.first_load = False
st.session_state.seen = {
    name: repr(namespace[name]) for name in st.session_state.get("report", []) if name in namespace
}
