"""A page with a shortcut button (its key's prefix marks it), and the shortcut installed."""

import streamlit as st
from pages.menu import hotkey

if st.button(":material/save: Salvar (Ctrl+S)", key="ctrl_s_salvar"):
    st.session_state["saved"] = st.session_state.get("saved", 0) + 1
st.text_input("Nome")
st.write(f"Salvos: {st.session_state.get('saved', 0)}")
hotkey()
