"""The bridge's probe page, drawn from C++, and a button that runs a full collection."""

import gc

import bridge_probe
import streamlit as st

bridge_probe.draw()

# After draw() has returned, only the framework holds the callback, the fragment and the dialog.
if st.button("Coletar", key="probe_collect"):
    st.markdown(f"Coletados: {gc.collect()}")
