"""Grids drawn through the adapter: every kind of cell, and the selection of a sorted frame."""

import datetime as dt
import decimal
import uuid

import numpy as np
import pandas as pd
import st_aggrid
import streamlit as st
from st_aggrid import GridOptionsBuilder
from utils.library import grid

grid.install()
grid.install()  # as on every page run
st.set_page_config(layout="wide")


def kinds() -> pd.DataFrame:
    stamps = pd.to_datetime(
        ["2024-01-02 03:04:05", None, "2024-05-06 07:08:09.250000"], format="ISO8601"
    )
    return pd.DataFrame(
        {
            "data": [dt.date(2024, 1, 2), None, dt.date(2024, 12, 31)],
            "hora": [dt.time(13, 4, 5, 123456), dt.time(1, 2, 3), None],
            "momento": stamps,
            "momento_tz": stamps.tz_localize("America/Sao_Paulo"),
            "valor": [decimal.Decimal("12.50"), decimal.Decimal("NaN"), None],
            "codigo": [uuid.UUID(int=5), None, uuid.UUID(int=7)],
            "json": [{"a": 1, "b": "ç"}, [1, "x"], None],
            "real": [1.5, np.nan, -3.0],
            "inteiro": pd.array([1, None, 3], dtype="Int64"),
            "texto": ["á", None, "c"],
            "faltas": [None, pd.NA, pd.NaT],
            "misto": [1, "x", np.nan],
        },
        index=[30, 10, 20],
    )


frame = kinds()
before = frame.copy(deep=True)
answer = st_aggrid.AgGrid(frame, key="tipos", height=180)
try:
    pd.testing.assert_frame_equal(frame, before)
    st.markdown("Quadro intacto")
except AssertionError as difference:
    st.markdown(f"Quadro alterado: {difference}")
st.markdown(f"Antes do primeiro relato: {answer['selected_rows_id']}")

# Sorted in pandas, so that the index labels are not the positions: Ana is row 1, Bruno row 2.
people = pd.DataFrame(
    {"nome": ["Carla", "Ana", "Bruno", "Dora"], "idade": [40, 20, 30, 50]}
).sort_values("nome")
options = GridOptionsBuilder.from_dataframe(people)
options.configure_selection("multiple", use_checkbox=True)
answer = st.container(border=True).AgGrid(
    people, gridOptions=options.build(), key="pessoas", height=220
)
ids = answer["selected_rows_id"]
st.markdown(f"Selecionados: {ids}")
if ids:
    # As the dashboards read it: the ids are labels of the caller's frame.
    st.markdown("Pela etiqueta: " + ", ".join(people.loc[[int(id_) for id_ in ids], "nome"]))
    st.markdown("Na ordem do quadro: " + ", ".join(answer["selected_rows"]["nome"]))
    st.markdown("Na ordem da grade: " + ", ".join(answer["selected_data"]["nome"]))

# Rows known by their id, as the table browser knows them; the id is not the index label.
items = pd.DataFrame({"id": [12, 15, 11], "item": ["caneta", "lápis", "borracha"]}, index=[2, 0, 1])
options = GridOptionsBuilder.from_dataframe(items)
options.configure_selection("single")
options.configure_grid_options(getRowId=st_aggrid.JsCode("function(e){return e.data.id}"))
answer = st_aggrid.AgGrid(
    items, gridOptions=options.build(), allow_unsafe_jscode=True, key="itens", height=180
)
chosen = answer["selected_rows"]
st.markdown(f"Ids: {answer['selected_rows_id']}")
if chosen is not None:
    st.markdown(f"Item escolhido: {chosen['item'].iloc[0]} (etiqueta {chosen.index[0]})")
