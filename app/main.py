"""The entry page: the login screen, or the first-start form while the installation has no account."""

import streamlit as st
from utils.library.cookie import getSessionUser, write_cookie
from utils.library.css import setPageConfig
from utils.library.login import loginAdminExists, telaLogin

setPageConfig("Qorva", "centered", "collapsed")
write_cookie()
getSessionUser()
if "role" in st.session_state:
    st.switch_page("pages/welcome.py")
telaLogin(loginAdminExists())
