"""The widget form and the code dialog over a browser of dashboard_widget, as the editor page
draws them. Session keys: "dashboard" (the browser's dashboard); "open" = (mode, id,
dashboardid, sequencia, indent, typecontrol) draws the form; "code" = (id, dashboardid) opens
the code dialog; "hold" ends every run at once (what a save handed over stays in the session);
"select" = a widget id is the browser's selection (AppTest's grid reports
none, as a browser's does before its first report).
"""

import streamlit as st
from utils.library.crud import Crud
from utils.pyx._widget_studio import show_form_code, showForm

if st.session_state.get("hold"):
    st.stop()

brw = Crud("dashboard_widget")
brw.setBrowser(
    {
        "'!<b>'||coalesce(name, '')||'</b>'": "Label",
        "type": "Type",
        "indent": "Ident",
        "sequence": "Seq",
        "id": "id",
    },
    " where dashboard_id = :dashboard",
    {"sequence": "asc", "id": "asc"},
    height=300,
    params={"dashboard": st.session_state.get("dashboard", 0)},
)
brw.show(st.session_state.get("force_refresh_widget", False))
st.session_state["force_refresh_widget"] = False

selected = st.session_state.get("select")
if selected:
    brw._dataframeselected = {"selection": {"rows": [selected], "columns": []}}
    brw._rowselected = brw._df[brw._df["id"] == selected].to_dict("records")

if st.session_state.get("open"):
    showForm(brw, *st.session_state["open"])
if st.session_state.get("code"):
    show_form_code(brw, *st.session_state["code"])
