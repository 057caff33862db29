"""The password form of the account in the session key "account", for the session user."""

import streamlit as st
from utils.pyx._user_console import _informarSenha

_informarSenha(st.session_state["account"])
