import streamlit as st

st.set_page_config(page_title="Qorva")
st.title("Qorva")
