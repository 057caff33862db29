"""The widget form and the code dialog for Chromium: the address says what to draw.

?dashboard=<id> with mode=<CREATION|UPDATE|...>[&id=<widget>][&kind=<kind>][&sequence=<n>] draws
the form; with code=<widget> the browser selects that widget and the button "Código" opens its
code dialog, as the editor's edit-code button does. The session is a developer's.
"""

import streamlit as st
from pages.menu import hotkey
from utils.library.crud import Crud
from utils.pyx._widget_studio import show_form_code, showForm

st.set_page_config(layout="wide")
st.session_state.setdefault(
    "user_data", {"id": 7, "login": "dev", "fullname": "Dev", "type": "developer"}
)
st.session_state.setdefault("height_of_grid", 500)
query = st.query_params


def number(name):
    return int(query[name]) if query.get(name) else None


dashboard = number("dashboard")
brw = Crud("dashboard_widget")
brw.setBrowser(
    {"'!<b>'||coalesce(name, '')||'</b>'": "Label", "type": "Type", "sequence": "Seq", "id": "id"},
    " where dashboard_id = :dashboard",
    {"sequence": "asc", "id": "asc"},
    height=200,
    params={"dashboard": dashboard},
)
if number("code") and st.session_state.get("handed") != number("code"):
    # The dialog belongs to the row selected in the browser.
    st.session_state["handed"] = number("code")
    st.session_state["_df_utils.library.crud_dashboard_widget_selecionados_crud"] = [number("code")]
brw.show(st.session_state.get("force_refresh_widget", False))
st.session_state["force_refresh_widget"] = False

left, right = st.columns([0.4, 0.6])
with right:
    if query.get("mode"):
        showForm(
            brw,
            query["mode"],
            number("id"),
            dashboard,
            number("sequence") or 1,
            0,
            query.get("kind"),
        )
with left:
    if number("code") and st.button("Código", key="open_code"):
        st.session_state["codigoexibir"] = None
        show_form_code(brw, number("code"), dashboard)
hotkey()  # as the dashboard editor does
