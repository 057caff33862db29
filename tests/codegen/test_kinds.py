"""The lines of the kinds that write their own code: SQL data sources, code, calls, embedded
dashboards and database writes."""

import pytest

W = dict


def block(body, dashboards, kind, widget, name="w", **row):
    widgets = [W(name=name, type=kind, widgetcode=widget, **row)]
    return body(dashboards.create(widgets, publicid="painel"))


def test_worked_example_of_a_data_source(body, dashboards):
    sql = "select * from pedidos where loja = :loja and ano = :SESSION.ano"
    assert block(body, dashboards, "sql", {"pdatabase": "erp", "sql": sql}, name="pedidos") == (
        '\npedidos_query = """\n'
        "select * from pedidos where loja = :loja and ano = :SESSION_ano\n"
        '"""\n'
        "pedidos_query_param = {'loja': loja,\n'SESSION_ano' : st.session_state.get(_dash_scope+'ano',"
        " st.session_state.get('ano',None))}\n"
        "pedidos = Db(pedidos_query,pparams=pedidos_query_param,pstop=False,pdatabase='erp',pttl=0.0001)"
        ".execute(result=True)\n"
        '\nst.session_state.columns_def = [d for d in st.session_state.columns_def if "pedidos" not in d'
        ' or (d.get("@dashboard", "painel"), d.get("@scope", "")) != ("painel", _dash_scope)]'
        ' + [{"pedidos": [col for col in pedidos.columns], "@dashboard": "painel", "@scope": _dash_scope}]\n'
    )


def test_data_source_with_every_option(body, dashboards):
    widget = {
        "pdatabase": "'erp'",
        "db": "conexao",
        "ttl": 600,
        "sql": "select 1",
        "stoponerror": "True",
        "params": "{'a': 1}",
        "convert_dtypes": True,
        "session_state": "True",
        "returnvalues": "False",
        "return_first_row": "True",
        "style_x": "return ['']*len(col)",
        "style_y": "return ['']*len(row)",
        "filetoscreen": "True",
    }
    assert block(body, dashboards, "sql", widget, name="q", indent=8) == (
        '\n        q_query = """\nselect 1\n"""\n'
        "        q_query_param = {'a': 1}\n"
        '        if st.session_state.first_load == True or "sst_"+_dash_scope+"q" not in st.session_state or '
        'st.session_state.get("sst_"+_dash_scope+"q") is None:\n'
        "            q = conexao.query(q_query,pstop=True,pparams=q_query_param,pdatabase='erp',pttl=600)"
        ".execute(result=False)\n"
        '            q = q.convert_dtypes(dtype_backend="pyarrow")\n'
        '            st.session_state["sst_"+_dash_scope+"q"] = q \n'
        "        else: \n"
        '            q = st.session_state["sst_"+_dash_scope+"q"]\n'
        "        row_q = None\n"
        "        if True:\n"
        "            row_q = q.head(1)\n"
        "        \n"
        "        def q_df_style_x(col):\n"
        "            return ['']*len(col)\n"
        "        \n"
        "        def q_df_style_y(row):\n"
        "            return ['']*len(row)\n"
        "        \n"
        "        q_styled = q.style.apply(q_df_style_y,axis=0).apply(q_df_style_x,axis=1)"
        ".format(format_values(q))\n"
        '        st.session_state["fts_"+_dash_scope+"q"]=[]\n'
        "        if True :\n"
        '            st.session_state["fts_"+_dash_scope+"q"] = filetoscreen(q)\n'
        "        \n"
        "        "
    )


SOURCE_CASES = [
    # (id, widgetcode, lines that the block holds)
    ("no parameters", {"pdatabase": "erp", "sql": "select 1"}, ["w_query_param = {}"]),
    (
        "params {} turns detection off",
        {"pdatabase": "erp", "sql": "x = :SESSION.x", "params": "{}"},
        ["x = :SESSION.x", "w_query_param = {}"],
    ),
    (
        "null params detects",
        {"pdatabase": "erp", "sql": "x = :a", "params": None},
        ["w_query_param = {'a': a}"],
    ),
    ("no sql", {"pdatabase": "erp"}, ["select true"]),
    (
        "empty ttl and stop",
        {"pdatabase": "erp", "ttl": "", "stoponerror": ""},
        ["pstop=False,pdatabase='erp',pttl=0.0001)"],
    ),
    (
        "cache only for the text True",
        {"pdatabase": "erp", "session_state": True},
        ["w = Db(w_query,pparams="],
    ),
    (
        "convert in capitals",
        {"pdatabase": "erp", "convert_dtypes": "TRUE"},
        ['w = w.convert_dtypes(dtype_backend="pyarrow")'],
    ),
    (
        "returnvalues lower true registers nothing",
        {"pdatabase": "erp", "returnvalues": "true"},
        [".execute(result=true)"],
    ),
    (
        "style_y only",
        {"pdatabase": "erp", "style_y": "return x"},
        ["w_styled = w.style.apply(w_df_style_y,axis=0).format(format_values(w))"],
    ),
    ("filetoscreen empty: no hand-over", {"pdatabase": "erp", "filetoscreen": ""}, ["w = Db("]),
    ("quoted connection and quotes in it", {"pdatabase": '"o\'k"'}, ["pdatabase='o\\'k'"]),
    (
        "triple quotes in the SQL",
        {"pdatabase": "erp", "sql": 'select \'"""\' as q'},
        ['select \'""\\"\' as q'],
    ),
]


@pytest.mark.parametrize(
    "widget, lines", [c[1:] for c in SOURCE_CASES], ids=[c[0] for c in SOURCE_CASES]
)
def test_data_source(body, dashboards, widget, lines):
    text = block(body, dashboards, "sql", widget)
    for line in lines:
        assert line in text, text
    if "filetoscreen" in widget and not widget["filetoscreen"]:
        assert "fts_w" not in text
    if widget.get("returnvalues") == "true" or widget.get("session_state") is True:
        assert ("columns_def" in text) == (widget.get("returnvalues") is None)
        assert "sst_w" not in text


def test_data_source_needs_a_connection(body, dashboards):
    with pytest.raises(KeyError, match="pdatabase"):
        block(body, dashboards, "sql", {"sql": "select 1", "ttl": 5})


# Bind detection: SQL text -> (entries of the parameter dictionary, SQL afterwards)
BINDS = [
    ("x = :loja", ["'loja': loja"], "x = :loja"),
    (
        "x = :SESSION.ano",
        [
            "'SESSION_ano' : st.session_state.get(_dash_scope+'ano', st.session_state.get('ano',None))"
        ],
        "x = :SESSION_ano",
    ),
    (
        "x = :SESSION.filtro[inicio]",
        ["'SESSION_filtro_inicio_' : st.session_state.filtro.get('inicio',None)"],
        "x = :SESSION_filtro_inicio_",
    ),
    (
        "x = :myparameters[mes]",
        ["'myparameters_mes_' : myparameters.get('mes',None)"],
        "x = :myparameters_mes_",
    ),
    (
        "x = :SESSION.x[k][j]",
        ["'SESSION_x_k__j_' : st.session_state.x.get('k',None).get('j',None)"],
        "x = :SESSION_x_k__j_",
    ),
    ("d::date", [], "d::date"),
    ("x = :p::date", ["'p': p"], "x = :p::date"),
    ("x = :date and y::date", ["'date': date"], "x = :date and y::date"),
    ("x in (:a, :b)", ["'a': a", "'b': b"], "x in (:a, :b)"),
    ("((:x))", ["'x': x"], "((:x))"),
    ("to_char(d, 'HH24:MI:SS') = :SSN", ["'SSN': SSN"], "to_char(d, 'HH24:MI:SS') = :SSN"),
    (
        "h = '08:05' and m = 'HH12:MI' -- :nao\n/* :nem */",
        [],
        "h = '08:05' and m = 'HH12:MI' -- :nao\n/* :nem */",
    ),
    ("a = :x or b = :x", ["'x': x"], "a = :x or b = :x"),
    ("m = :mês", ["'mês': mês"], "m = :mês"),
    ("v = :obj.campo", ["'obj_campo' : obj.campo"], "v = :obj_campo"),
    (
        "a = :SESSION.f and b = :SESSION.f[k]",
        [
            "'SESSION_f' : st.session_state.get(_dash_scope+'f', st.session_state.get('f',None))",
            "'SESSION_f_k_' : st.session_state.f.get('k',None)",
        ],
        "a = :SESSION_f and b = :SESSION_f_k_",
    ),
]


@pytest.mark.parametrize("sql, entries, after", BINDS, ids=[b[0] for b in BINDS])
def test_bind_detection(body, dashboards, sql, entries, after):
    text = block(body, dashboards, "sql", {"pdatabase": "erp", "sql": sql})
    assert f'w_query = """\n{after}\n"""' in text
    expected = "{" + ",\n".join(entries) + "}"
    assert f"w_query_param = {expected}\n" in text


CODE_CASES = [
    # (id, kind, widgetcode, block text)
    (
        "dynamic data",
        "dynamicdata",
        {"table": "clientes", "fields": "", "conditions": {}, "orderby": "{'nome': 'asc'}"},
        "\nw = Db().select(\"clientes\",fields={},conditions={},orderby={'nome': 'asc'})\n"
        'st.session_state.columns_def = [d for d in st.session_state.columns_def if "w" not in d'
        ' or (d.get("@dashboard", "painel"), d.get("@scope", "")) != ("painel", _dash_scope)]'
        ' + [{"w": [col for col in w.columns], "@dashboard": "painel", "@scope": _dash_scope}]\n\n',
    ),
    (
        "def with decorators",
        "def",
        {"decorators": "@cache", "args": "a", "kwargs": "b=1", "code": "return a + b"},
        "\n\n@cache\ndef w(a,b=1):\n    return a + b",
    ),
    (
        "def without args",
        "def",
        {"args": "", "kwargs": "b=1", "code": "pass"},
        "\ndef w(b=1):\n    pass",
    ),
    ("def empty", "def", {"args": "", "kwargs": "", "code": "pass"}, "\ndef w():\n    pass"),
    (
        "python keeps its lines",
        "python",
        {"code": "if a:\n    b()\r\nc()"},
        "\n\nif a:\n    b()\r\nc()",
    ),
    (
        "for",
        "for",
        {"var": "x", "iterable": "lista", "after": "y = x * 2"},
        "\nfor x in lista:\n\n    y = x * 2",
    ),
    ("for without iterable", "for", {"var": "x"}, "\nfor x in None:\n"),
    (
        "call_def",
        "call_def",
        {"name": "soma", "params": "a=1, b=2"},
        "\nw = soma(**dict(a=1, b=2) )\n",
    ),
    ("call_def bare", "call_def", {"name": "soma", "params": ""}, "\nw = soma()\n"),
    (
        "call_task",
        "call_task",
        {"name": "fecha_mes", "params": "{'mes': 1}"},
        "\nw = run_qorva_task('fecha_mes',**dict({'mes': 1}) )\n",
    ),
    (
        "call_task bare",
        "call_task",
        {"name": "fecha_mes", "params": None},
        "\nw = run_qorva_task('fecha_mes' )\n",
    ),
    (
        "call_report",
        "call_report",
        {"name": "vendas", "params": "{'a': 1}"},
        "\nw = viewReport('vendas',{'a': 1} )\n",
    ),
    (
        "call_report bare",
        "call_report",
        {"name": "vendas", "params": {}},
        "\nw = viewReport('vendas' )\n",
    ),
    (
        "call_dash",
        "call_dash",
        {"name": "'painel'", "params": "{'a': 1}"},
        "\nopenDash('painel',{'a': 1} )\n",
    ),
    ("call_dash bare", "call_dash", {"name": "12", "params": ""}, "\nopenDash(12 )\n"),
    ("IA_run", "IA_run", {"prompt": "pergunta"}, "\nIA_run(pergunta,True,{} )\n"),
    ("IA_run without prompt", "IA_run", {"validate_user": "False"}, "\n"),
    (
        "import_dash",
        "import_dash",
        {"name": 12, "params": "", "fragment": None},
        "\nimportDash(12 ,_key='12',_fragment=False )\n",
    ),
    (
        "import_dash with parameters, key and fragment",
        "import_dash",
        {"name": "'vendas'", "params": "{'a': 1}", "key": "'k'", "fragment": "true"},
        "\nimportDash('vendas',{'a': 1} ,_key='k',_fragment=True)\n",
    ),
]


@pytest.mark.parametrize(
    "kind, widget, expected", [c[1:] for c in CODE_CASES], ids=[c[0] for c in CODE_CASES]
)
def test_code_kind(body, dashboards, kind, widget, expected):
    assert block(body, dashboards, kind, widget) == expected


def test_import_dash_fragment_is_only_handed_on(body, dashboards):
    text = block(
        body, dashboards, "import_dash", {"name": "1", "params": "", "fragment": "True"}, indent=4
    )
    assert "def_frag" not in text and "_fragment=True" in text


DB_CASES = [
    # (id, kind, widgetcode, statement)
    ("Db", "Db", {"pdatabase": "'erp'"}, "w = Db(pdatabase='erp')"),
    ("Db empty", "Db", {"pdatabase": ""}, "w = Db(pdatabase=None)"),
    (
        "DbModel",
        "DbModel",
        {
            "action": "'INSERT'",
            "pdatabase": "'erp'",
            "table": "'t'",
            "fields": "f",
            "filter": "",
            "other_params": None,
            "stoponerror": "True",
        },
        "w = Db().model(action='INSERT',pstop=True,pdatabase='erp',table='t',fields=f,filter={},params={})",
    ),
    (
        "DbModel empties",
        "DbModel",
        {
            "action": "",
            "pdatabase": "",
            "table": "t",
            "fields": "FTS:fts_src",
            "filter": "{'id': 1}",
            "other_params": "",
        },
        "w = Db().model(action=None,pstop=False,pdatabase=None,table=t,fields=screentofile(st.session_state.get('fts_src')),filter={'id': 1},params={})",
    ),
    (
        "DbInsert",
        "DbInsert",
        {"pdatabase": "erp", "table": "public.t", "fields": "{'a': 1}"},
        "w = Db(pdatabase='erp',pstop=False).insert(table='public.t',fields={'a': 1},returning='id')",
    ),
    (
        "DbInsert quoted connection, null returning, fts fields",
        "DbInsert",
        {
            "pdatabase": "'erp'",
            "table": "t",
            "fields": "FTS_Src",
            "returning": None,
            "stoponerror": "",
        },
        "w = Db(pdatabase='erp',pstop=False).insert(table='t',fields=screentofile(st.session_state.get('FTS_Src')),returning=None)",
    ),
    (
        "DbUpdate",
        "DbUpdate",
        {"pdatabase": "erp", "table": "t", "fields": "f", "filter": "{'id': 1}", "returning": ""},
        "w = Db(pdatabase='erp',pstop=False).update(table='t',fields=f,conditions={'id': 1},returning='id')",
    ),
    (
        "DbDelete",
        "DbDelete",
        {"pdatabase": "erp", "table": "t", "filter": '"id = 3"', "fields": "FTS:x"},
        "w = Db(pdatabase='erp',pstop=False).delete(table='t',conditions=\"id = 3\",returning=\"id\")",
    ),
    (
        "DbDelete empty returning",
        "DbDelete",
        {"pdatabase": "erp", "table": "t", "filter": "f", "returning": ""},
        "w = Db(pdatabase='erp',pstop=False).delete(table='t',conditions=f,returning='id')",
    ),
    (
        "fts: in lower case is no hand-over",
        "DbInsert",
        {"pdatabase": "e", "table": "t", "fields": "fts:x"},
        "fields=fts:x,",
    ),
]


@pytest.mark.parametrize(
    "kind, widget, statement", [c[1:] for c in DB_CASES], ids=[c[0] for c in DB_CASES]
)
def test_database_kind(body, dashboards, kind, widget, statement):
    text = block(body, dashboards, kind, widget)
    if statement.startswith("w = "):
        assert text == f"\n\n{statement}\n"
    else:
        assert statement in text


def test_database_write_in_a_column(body, dashboards):
    widgets = [
        W(name="cols", type="columns", widgetcode={"spec": 2}),
        W(
            name="w",
            type="DbInsert",
            masterwidget="cols",
            masterwidgetindex=1,
            condition="ok",
            widgetcode={"pdatabase": "e", "table": "t", "fields": "f", "after": "x()"},
        ),
    ]
    assert body(dashboards.create(widgets)) == (
        "\ncols = st.columns(spec=2)\nwith cols[1]:\n    \n    if ok:\n        \n        "
        "w = Db(pdatabase='e',pstop=False).insert(table='t',fields=f,returning='id')\n        "
    )


@pytest.mark.parametrize(
    "kind, key", [("DbInsert", "fields"), ("DbUpdate", "filter"), ("DbDelete", "filter")]
)
def test_empty_write_values_are_refused(body, dashboards, kind, key):
    widget = {"pdatabase": "e", "table": "t", "fields": "f", "filter": "c", key: ""}
    with pytest.raises(ValueError, match=key):
        block(body, dashboards, kind, widget)


@pytest.mark.parametrize(
    "kind, missing",
    [("DbModel", "other_params"), ("def", "kwargs"), ("for", "var"), ("call_task", "params")],
)
def test_required_keys(body, dashboards, kind, missing):
    with pytest.raises(KeyError, match=missing):
        block(
            body,
            dashboards,
            kind,
            {
                "action": "",
                "pdatabase": "",
                "table": "",
                "fields": "",
                "filter": "",
                "args": "",
                "code": "",
                "name": "x",
            },
        )
