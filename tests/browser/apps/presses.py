"""A button named for the page's Ctrl+S, and the count of its presses."""

import streamlit as st
from pages.menu import hotkey

hotkey()
st.session_state.setdefault("presses", 0)
if st.button("Salvar (Ctrl+S)"):
    st.session_state.presses += 1
st.write(f"Pressões: {st.session_state.presses}")
