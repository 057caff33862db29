"""A button named for the page's Ctrl+S, and what each of its presses saw; with `?editor=1`, a
code editor drawn with the add-on's defaults, as a user's dashboard draws it (it reports its
text on its own "Apply")."""

import streamlit as st
from pages.menu import hotkey
from streamlit_ace import st_ace

hotkey()
st.session_state.setdefault("presses", [])
text = st_ace(value="inicial", key="editor") if st.query_params.get("editor") == "1" else ""
if st.button("Salvar (Ctrl+S)"):
    st.session_state.presses.append(text)
st.write(f"Pressões: {len(st.session_state.presses)} {' '.join(st.session_state.presses)}")
