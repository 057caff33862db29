"""The pivot table over a small sales frame, for a logged-in user of id 4242."""

import pandas as pd
import streamlit as st
from utils.library.pivotview import _init_pivotview

SALES = pd.DataFrame(
    {
        "Região": ["Norte", "Norte", "Sul"],
        "Produto": ["A", "B", "A"],
        "Vendas": [10, 5, 7],
        "Preço": [2.0, 4.0, 1.0],
    }
)

st.set_page_config(layout="wide")
st.session_state["user_data"] = {"id": 4242, "login": "pivo", "type": "user"}
st.session_state["dash_pivotview"] = 31
st.session_state["dash_name_pivotview"] = "Vendas do ano"
st.session_state["name_pivotview"] = "vendas"
st.title("Pivô")
_init_pivotview(SALES.copy())
