"""Every form of bind parameter that a data-source widget finds in its SQL reaches the database
layer under a name it binds: the generated block runs against the database and gives back the
value. A dotted plain name (`:cfg.limite`) becomes the plain bind `cfg_limite`, since the
database layer's names end at the dot."""

import json
import types

import pytest
import streamlit as st

CASES = [
    ("plain name", "select :loja as v", "'loja': loja", "Centro"),
    ("dotted name", "select :cfg.limite as v", "'cfg_limite' : cfg.limite", 5),
    (
        "session key",
        "select :SESSION.ano as v",
        "'SESSION_ano' : st.session_state.get(_dash_scope+'ano', st.session_state.get('ano',None))",
        2024,
    ),
    (
        "subscripted session key",
        "select :SESSION.filtro[inicio] as v",
        "'SESSION_filtro_inicio_' : st.session_state.filtro.get('inicio',None)",
        "2024-01-01",
    ),
    (
        "subscripted parameters",
        "select :myparameters[mes] as v",
        "'myparameters_mes_' : myparameters.get('mes',None)",
        3,
    ),
    ("name before a cast", "select :n::int + 1 as v", "'n': n", 8),
]


@pytest.mark.parametrize(
    ("sql", "entry", "value"), [c[1:] for c in CASES], ids=[c[0] for c in CASES]
)
def test_bind_forms_run(dashboards, generate, sql, entry, value):
    from utils.library.db import Db
    from utils.library.param import get_Param

    dashid = dashboards.create(
        [{"name": "q", "type": "sql", "widgetcode": {"pdatabase": "postgresql", "sql": sql}}]
    )
    source = generate(dashid)
    assert entry in source
    session = {"myparameters": {"mes": 3}, "ano": 2024, "filtro": {"inicio": "2024-01-01"}}
    st.session_state.update(session)
    names = {
        "st": st,
        "Db": Db,
        "get_Param": get_Param,
        "json": json,
        "loja": "Centro",
        "cfg": types.SimpleNamespace(limite=5),
        "n": "7",
    }
    try:
        exec(compile(source, "<string>", "exec"), names, names)
    finally:
        for key in session:
            st.session_state.pop(key, None)
    assert names["q"]["v"].tolist() == [value]
