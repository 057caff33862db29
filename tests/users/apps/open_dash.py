"""Calls openDash with the session's "request" = (id, params) and records where it switched."""

import streamlit as st
from pages.menu import openDash

switch = st.switch_page
st.switch_page = lambda page, **options: st.session_state.__setitem__("switched_to", page)
try:
    openDash(*st.session_state["request"])
finally:
    st.switch_page = switch
