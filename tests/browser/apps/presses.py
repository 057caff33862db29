"""The page's shortcut button (its key's prefix marks it), and what each of its presses saw;
with `?editor=1`, a code editor drawn with the add-on's defaults, as a user's dashboard draws it
(it reports its text on its own "Apply"); with `?forged=1`, a copy of a shortcut button in a
user's HTML."""

import streamlit as st
from pages.menu import hotkey
from streamlit_ace import st_ace

hotkey()
st.session_state.setdefault("presses", [])
text = st_ace(value="inicial", key="editor") if st.query_params.get("editor") == "1" else ""
if st.button("Salvar (Ctrl+S)", key="ctrl_s_salvar"):
    st.session_state.presses.append(text)
st.write(f"Pressões: {len(st.session_state.presses)} {' '.join(st.session_state.presses)}")
if st.query_params.get("forged") == "1":
    # A user's HTML that copies a shortcut button, mark and all, below the real one.
    st.markdown(
        '<div class="stElementContainer st-key-ctrl_s_falso" data-testid="stElementContainer">'
        '<button data-testid="stBaseButton-secondary">Falso (Ctrl+S)</button></div>',
        unsafe_allow_html=True,
    )
