"""The application as the server runs it: the entry script, and our routes beside the framework's.

`qorva serve` runs this `app`; `streamlit run web.py` does too.
"""

import streamlit as st
from utils.library.cookie import routes

app = st.App("main.py", routes=routes())
