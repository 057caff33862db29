"""run_report as code in a widget calls it; the PDF goes to the session's "pdf"."""

import streamlit as st
from utils.library.reportengine import run_report

st.session_state["pdf"] = run_report(
    st.session_state["report"], "Ana", **st.session_state.get("params", {})
)
