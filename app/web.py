"""The application as the server runs it: the entry script, and our routes beside the framework's.

`qorva serve` runs this `app`; `streamlit run web.py` does too (it finds the assignment below).
"""

from pathlib import Path

import streamlit as st
from utils.library.cookie import routes

app = st.App("main.py", routes=routes())


def application(script: str | Path) -> st.App:
    """The same application on another entry script: the benchmarks serve plain scripts so."""
    return st.App(script, routes=routes())
