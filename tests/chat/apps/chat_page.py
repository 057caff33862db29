"""A page with the chat, as a dashboard's dialog draws it, and IA_run below it."""

import streamlit as st
from utils.library.chat import IA_run, ollama_integration

ollama_integration(
    "teste",
    st.session_state.get("contexto", ""),
    expanded=True,
    origem="dashboard",
    exec_globals={"segredo": "valor-secreto"},
)
if st.session_state.get("pergunta"):
    st.session_state.resposta = IA_run(
        st.session_state.pergunta, st.session_state.get("validar", True), {}
    )
