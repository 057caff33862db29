"""The read-only grid over a small frame; the query string's "pre" preselects ids (comma list),
"mode" sets the selection mode, and "empty" shows a frame without rows."""

import pandas as pd
import streamlit as st
from utils.library.crud import brw_aggrid

query = st.query_params
frame = pd.DataFrame({"id": [10, 20, 30], "nome": ["dez", "!<i>vinte</i>", "trinta"]})
if "empty" in query:
    frame = frame.iloc[0:0]
if "pre" in query:
    st.session_state["lista_selecionados"] = [int(i) for i in query["pre"].split(",")]
state = brw_aggrid(frame, query.get("mode", "single"), key="lista", height=200)
st.markdown(f"Selecionados: {state.selection.rows}")
