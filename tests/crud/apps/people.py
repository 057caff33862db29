"""A browser of the test table crud_people, with a record form of every field kind.

The session key "open" = (mode, id) opens the record form directly, as the buttons do once a
row is selected; "shown" receives what the selection handler was given on the run; "hold" ends
every full run at once, so that a test sees what a form handed over before the browser takes it;
"table" names another table of the same columns.
"""

import datetime as dt
from typing import Literal

import streamlit as st
from pydantic import BaseModel, EmailStr
from utils.library.crud import Crud


class People(BaseModel):
    name: str = None
    email: EmailStr = None
    age: int = None
    score: float = None
    rank: int = None
    active: bool = False
    born: dt.date = None
    wakes: dt.time = None
    seen: dt.datetime = None
    kind: Literal["a", "b", "c"] = "a"
    label: str = None


def on_select(row):
    st.session_state["shown"] = row


if st.session_state.get("hold"):
    st.stop()

brw = Crud(st.session_state.get("table", "crud_people"), title="Pessoas")
brw.setBrowser(
    {
        "label": "Rótulo",
        "name": "Nome",
        "email": "E-mail",
        "age": "Idade",
        "rank": 'Posição "atual" //x',
        "born": "Nascimento",
        "id": "id",
    },
    " where coalesce(kind, '') <> :hidden",
    {"id": "asc"},
    callBackSelection=on_select,
    params={"hidden": "x"},
)
brw.setForm(People())
brw.show()

opening = st.session_state.pop("open", None)
if opening:
    mode, row = opening
    brw.showForm(mode, None if row is None else {"id": row})

st.write(f"Linhas: {len(brw._df)}")
