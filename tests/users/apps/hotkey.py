"""A page whose save button names Ctrl+S, with the shortcut installed."""

import streamlit as st
from pages.menu import hotkey

if st.button(":material/save: Salvar (Ctrl+S)"):
    st.session_state["saved"] = st.session_state.get("saved", 0) + 1
st.text_input("Nome")
st.write(f"Salvos: {st.session_state.get('saved', 0)}")
hotkey()
