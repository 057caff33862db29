"""viewReport as a dashboard calls it: the session's "report", "params" and "test" are its arguments."""

import streamlit as st
from utils.library.reportengine import viewReport

viewReport(
    st.session_state["report"],
    st.session_state.get("params", {}),
    test=st.session_state.get("test", False),
)
