"""The record form on the value table named by the session key "table", whose model has one
field per column: "open" = (mode, id) opens the form on that row."""

import datetime as dt

import streamlit as st
from pydantic import create_model
from utils.library.crud import Crud

KINDS = {"int": int, "float": float, "str": str, "bool": bool, "date": dt.date}
KINDS |= {"datetime": dt.datetime, "dict": dict, "list": list}

fields = {name: (KINDS[kind], None) for name, kind in st.session_state["fields"].items()}
Model = create_model("Values", **fields)

brw = Crud(st.session_state["table"], title="Valores")
brw.setBrowser({"id": "id"}, None, {"id": "asc"})
brw.setForm(Model())
brw.show()

opening = st.session_state.pop("open", None)
if opening:
    mode, row = opening
    brw.showForm(mode, {"id": row})
