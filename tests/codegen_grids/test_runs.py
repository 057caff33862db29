"""Grid, data-frame and chart widgets of every shape, generated from stored rows, compiled as
publishing compiles them and run in the framework against the system database."""

import json

import pytest

from .conftest import grid

SALES = {
    "name": "vendas",
    "type": "sql",
    "widgetcode": {
        "pdatabase": "postgresql",
        "sql": "select g as id, 'n'||g as nome, g*1.5 as \"valor+\", g % 2 = 0 as par,"
        " date '2026-01-01' + g as dt from generate_series(1,5) g",
    },
}


def frame(name="t1", **params):
    code = {"data": "vendas", "height": "400", "key": ""}
    return {"name": name, "type": "dataframe", "widgetcode": code | params}


def probe(code):
    """A code widget after the others: what it stores in the session, the test reads."""
    return {"name": "probe", "type": "python", "widgetcode": {"code": code}}


def grid_args(app) -> dict:
    """What the grid component was given: its options as the browser receives them, and more."""
    (element,) = [e for e in app.get("component_instance") if "st_aggrid" in e.proto.component_name]
    return json.loads(element.proto.json_args)


def ran(app):
    assert not app.exception, "\n".join(
        e.message + "\n" + "\n".join(e.stack_trace) for e in app.exception
    )
    return app.session_state


GRIDS = {
    "every optional parameter empty": [grid()],
    "null for every list the editor leaves unchosen": [
        grid(
            selection_mode=None,
            pre_selected_rows=None,
            use_checkbox=None,
            column_id_selected_rows=None,
            custom_cell_renderer_code=None,
            gridOptions=None,
            title=None,
            select_function=None,
        )
    ],
    "row ids, pre-selection, check boxes, paging, key counter": [
        grid(
            selection_mode='"multiple"',
            use_checkbox="True",
            use_pagination="true",  # the generator's own switch, never a keyword of the call
            key="Count",
            pre_selected_rows="[2, 4]",
            column_id_selected_rows="id",
            select_function="x = 1\ny = 2",
        )
    ],
    "styled: data": [
        grid(data="styled:vendas"),
        probe("st.session_state.styled = type(vendas_styled).__name__"),
    ],
    "_styled data": [
        grid(data="vendas_styled"),
        probe("st.session_state.styled = type(vendas_styled).__name__"),
    ],
    "hash key": [grid(key="hash")],
    "own options merged": [grid(gridOptions="{'rowHeight': 40, 'localeText': {}}")],
    "own renderer": [
        grid(
            custom_cell_renderer_code='this.eGui = document.createElement("b");\nthis.eGui.innerText = params.value;'
        )
    ],
    "in a column with a title": [
        {"name": "cols", "type": "columns", "widgetcode": {"spec": "2"}},
        grid(title='"<b>Vendas</b>"') | {"masterwidget": "cols", "masterwidgetindex": 1},
    ],
    "in the side bar, as a fragment": [grid(fragment="True") | {"masterwidget": "sidebar"}],
    "under a condition": [grid() | {"condition": "len(vendas) > 0"}],
}


@pytest.mark.parametrize("widgets", GRIDS.values(), ids=GRIDS.keys())
def test_grid_runs(board, run_board, widgets):
    dashboard = board([SALES, *widgets])
    app = run_board(dashboard)
    state = ran(app)
    assert state["wdg_columns_def"][-1]["name"] == "tb"
    assert f"grid_options_{dashboard}_tb" in state
    options = grid_args(app)["gridOptions"]
    assert len(options["localeText"]) == 35 and options["localeText"]["page"] == "Página"
    assert [c["field"] for c in options["columnDefs"]] == ["id", "nome", "valor+", "par", "dt"]
    assert state["tb_selection"] is None and state["tb_multiselection"] is None
    if "probe" in [w["name"] for w in widgets]:
        assert state["styled"] == "Styler"


def test_grid_options_follow_the_parameters(board, run_board):
    dashboard = board(
        [
            SALES,
            grid(
                selection_mode='"multiple"',
                use_checkbox="True",
                use_pagination="True",
                key="count",
                column_id_selected_rows="id",
            ),
        ]
    )
    app = run_board(dashboard)
    state = ran(app)
    options = grid_args(app)["gridOptions"]
    assert options["rowSelection"] == "multiple" and options["pagination"] is True
    assert options["suppressRowClickSelection"] is True
    assert "getRowId" in options
    assert state["tb_count"] == 0
    dates = next(c for c in options["columnDefs"] if c["field"] == "dt")
    assert dates["filter"] == "agDateColumnFilter"


def test_title_is_drawn_in_the_grid_container(board, run_board):
    widgets = GRIDS["in a column with a title"]
    app = run_board(board([SALES, *widgets]))
    ran(app)
    assert app.columns[1].markdown[0].value == "<b>Vendas</b>"


@pytest.mark.parametrize(
    "publicid, code", [(None, "{id}"), ("vendas-2026", "vendas-2026"), ("o'brien", "o'brien")]
)
def test_saved_column_order(board, run_board, params, publicid, code):
    dashboard = board([SALES, grid(), frame()], publicid=publicid)
    code = code.format(id=dashboard)
    params(
        **{
            f"columns_def_{code}_tb_ana": "nome|id|nada",
            f"columns_def_{code}_t1_ana": "valor+|nome",
        }
    )
    app = run_board(dashboard)
    state = ran(app)
    assert [c["field"] for c in state[f"grid_options_{dashboard}_tb"]["columnDefs"]] == [
        "nome",
        "id",
    ]
    assert list(app.dataframe[0].proto.column_order) == ["valor+", "nome"]


def test_styled_grid_takes_the_saved_order_of_its_frame(board, run_board, params):
    dashboard = board([SALES, grid(data="styled:vendas")])
    params(**{f"columns_def_{dashboard}_tb_ana": "nome"})
    state = ran(run_board(dashboard))
    assert [c["field"] for c in state[f"grid_options_{dashboard}_tb"]["columnDefs"]] == ["nome"]


@pytest.mark.parametrize("data", ["styled:vendas", "vendas_styled"])
def test_styled_grid_leaves_the_sources_own_styled_view(board, run_board, data):
    # The source's styles colour its styled view; a grid of that view draws the frame and
    # leaves the view to what follows it (a data frame of vendas_styled keeps its colours).
    styled = SALES | {
        "widgetcode": SALES["widgetcode"] | {"style_x": "return ['color: red'] * len(col)"}
    }
    kept = probe("st.session_state.styled = vendas_styled.to_html()")
    state = ran(run_board(board([styled, grid(data=data), kept])))
    assert "color: red" in state["styled"]


@pytest.mark.parametrize(
    "shown",
    [frame(data="vendas_styled", fragment="True"), grid(data="styled:vendas", fragment="True")],
    ids=["data frame", "grid"],
)
def test_a_fragment_draws_the_sources_own_styled_view(board, run_board, shown):
    # In a fragment the lines run inside a function: the view the source made must still be
    # read, not taken for an unbound name of the function's own.
    styled = SALES | {
        "widgetcode": SALES["widgetcode"] | {"style_x": "return ['color: red'] * len(col)"}
    }
    ran(run_board(board([styled, shown])))


@pytest.mark.parametrize(
    "column, remembered, chosen",
    [
        ("id", [3], [3]),  # integer keys as remembered, compared as text
        ("id", ["3", "5"], [3, 5]),
        ("nome", ["n2"], [2]),
        ("id", [9], None),  # no such row
        ("", [2], None),  # without row ids there is nothing to look up
    ],
)
def test_first_load_restores_the_remembered_selection(board, run_board, column, remembered, chosen):
    dashboard = board([SALES, grid(column_id_selected_rows=column)])
    state = ran(run_board(dashboard, {"pre_selected_aggrid_tb": remembered, "first_load": True}))
    if chosen is None:
        assert state["tb_selection"] is None
    else:
        assert [row["id"] for row in state["tb_multiselection"]] == chosen
        assert state["tb_selection"]["id"] == chosen[0]
        assert state["pre_selected_aggrid_tb"] == [
            row[column] for row in state["tb_multiselection"]
        ]


def test_remembered_keys_of_any_type_reach_the_first_render_script(board, run_board):
    remembered = ["7f8c1c5e-0000-4000-8000-000000000001", 2, None]
    code = "st.session_state.script = select_row_js_tb.js_code"
    dashboard = board([SALES, grid(select_function=code, selection_mode="")])
    app = run_board(dashboard, {"pre_selected_aggrid_tb": remembered, "first_load": False})
    state = ran(app)
    assert f"let selectedIds = {json.dumps(remembered)};" in state["script"]


FRAMES = {
    "a plain data frame": [frame()],
    "null selection parameters": [frame(on_select=None, selection_mode=None, select_function=None)],
    "read-back selection": [
        frame(on_select="", selection_mode='"multi-row"', select_function="st.write(1)")
    ],
    "selection callback": [
        frame(on_select="def", selection_mode='"single-row"', select_function="st.write(1)")
    ],
    "selection callback on a keyed call": [
        frame(
            key='"minha_tabela"',
            on_select="def",
            selection_mode='"single-row"',
            select_function="pass",
        )
    ],
    "selection callback on a call without key": [
        {
            "name": "t1",
            "type": "dataframe",
            "widgetcode": {
                "data": "vendas",
                "height": "",
                "on_select": "def",
                "selection_mode": '"single-row"',
                "select_function": "pass",
            },
        }
    ],
    "def without selection code": [frame(on_select="def", selection_mode='"single-row"')],
    "def with an empty selection mode": [
        frame(on_select="def", selection_mode="", select_function="pass")
    ],
    "rerun with selection code": [
        frame(on_select='"rerun"', selection_mode='"single-row"', select_function="pass")
    ],
    "styled view": [frame(data="vendas_styled")],
    "window heights": [frame(height="60vh"), frame("t2", height="400"), frame("t3", height="30vh")],
    "selection code on another kind": [
        {
            "name": "s1",
            "type": "selectbox",
            "widgetcode": {"label": '"x"', "options": "[1, 2]", "select_function": "pass"},
        },
        frame(),
    ],
}


@pytest.mark.parametrize("widgets", FRAMES.values(), ids=FRAMES.keys())
def test_frame_runs(board, run_board, widgets):
    app = run_board(board([SALES, *widgets]))
    state = ran(app)
    names = [w["name"] for w in widgets if w["type"] == "dataframe"]
    assert [e["name"] for e in state["wdg_columns_def"]] == names
    assert len(app.dataframe) == len(names)


def test_window_heights_count_every_data_frame(board, run_board):
    app = run_board(board([SALES, *FRAMES["window heights"]]))
    ran(app)
    scripts = [h.proto.body for h in app.get("html")]
    assert [s[s.index("qorvaDataFrameHeight({") :].split(")")[0] for s in scripts] == [
        'qorvaDataFrameHeight({"n": 1, "vh": 60.0}',
        'qorvaDataFrameHeight({"n": 3, "vh": 30.0}',
    ]


def test_a_keyed_call_gets_its_key_and_the_callback_reads_it(board, run_board):
    widgets = FRAMES["selection callback on a call without key"]
    app = run_board(board([SALES, *widgets]))
    ran(app)
    assert app.dataframe[0].key == "t1"
    assert (
        'st.session_state[_dash_scope+"t1"].selection.rows' in app.session_state["dashboard_source"]
    )
    widgets = FRAMES["selection callback on a keyed call"]
    app = run_board(board([SALES, *widgets]))
    ran(app)
    assert app.dataframe[0].key == "minha_tabela"
    assert (
        'st.session_state[_dash_scope+"minha_tabela"].selection.rows'
        in app.session_state["dashboard_source"]
    )


CHARTS = {
    "summed by category": ({"x": '"nome"', "y": '"valor+"', "color": "", "auto_sum": "true"}, 5),
    "summed by two groups": (
        {"x": '"par"', "y": '"valor+"', "color": '"nome"', "auto_sum": "TRUE"},
        5,
    ),
    "the author's aggregation": (
        {"x": '"par"', "y": "agg(total=('valor+','sum'))", "color": ""},
        2,
    ),
    "auto_sum stored as null": (
        {"x": '"nome"', "y": '"valor+"', "color": "", "auto_sum": None},
        None,
    ),
    "no x": ({"y": '"valor+"', "auto_sum": "true"}, None),
}


@pytest.mark.parametrize("params, grouped_rows", CHARTS.values(), ids=CHARTS.keys())
@pytest.mark.parametrize("kind", ["bar_chart", "line_chart"])
def test_chart_runs(board, run_board, kind, params, grouped_rows):
    chart = {"name": "c1", "type": kind, "widgetcode": {"data": "vendas"} | params}
    keep = probe("st.session_state.grouped = len(df_c1) if 'df_c1' in dir() else None")
    app = run_board(board([SALES, chart, keep]))
    state = ran(app)
    assert state["grouped"] == grouped_rows
    assert len(app.get("vega_lite_chart")) == 1


NULL_CATEGORIES = {
    "name": "vendas",
    "type": "sql",
    "widgetcode": {
        "pdatabase": "postgresql",
        "sql": "select * from (values ('Centro', '2026-01', 5), (null, '2026-01', 7),"
        " ('Norte', null, 4), ('Norte', '2026-02', 7)) v(loja, mes, valor)",
    },
}


@pytest.mark.parametrize(
    "params",
    [
        {"x": '"loja"', "y": '"valor"', "color": "", "auto_sum": "true"},
        {"x": '"mes"', "y": '"valor"', "color": '"loja"', "auto_sum": "true"},
        {"x": '"mes"', "y": "agg(total=('valor','sum'))", "color": '"loja"'},
    ],
    ids=["summed", "summed by two groups", "the author's aggregation"],
)
@pytest.mark.parametrize("kind", ["bar_chart", "line_chart"])
def test_a_chart_keeps_the_rows_without_a_category(board, run_board, kind, params):
    chart = {"name": "c1", "type": kind, "widgetcode": {"data": "vendas"} | params}
    keep = probe("st.session_state.grouped = df_c1.to_dict(orient='list')")
    app = run_board(board([NULL_CATEGORIES, chart, keep]))
    grouped = ran(app)["grouped"]
    assert sum(grouped[list(grouped)[-1]]) == 23  # all four rows, as the cards count them
    key = params["x"].strip('"')
    assert sum(1 for value in grouped[key] if value is None or value != value) == 1
    assert len(app.get("vega_lite_chart")) == 1


def test_inherited_data_frames_continue_the_count(board, run_board):
    board([SALES, frame("herdado", height="30vh")], publicid="origem")
    inherit = {
        "name": "h1",
        "type": "inherit",
        "widgetcode": {"publicid": "origem", "name": "herdado", "addchild": ""},
    }
    app = run_board(board([SALES, frame("t1", height="60vh"), inherit, frame("t2", height="20vh")]))
    ran(app)
    numbers = [h.proto.body.split('{"n": ')[1].split(",")[0] for h in app.get("html")]
    assert numbers == ["1", "2", "3"]
    assert [e["name"] for e in app.session_state["wdg_columns_def"]] == ["t1", "herdado", "t2"]


LINES = {
    "grid defaults": (
        [grid()],
        [
            'pre_selected_aggrid_tb =  st.session_state.get("pre_selected_aggrid_"+_dash_scope+"tb", [])',
            "cell_renderer_code = default_renderer_code",
            'gb_tb.configure_selection("single",use_checkbox=False,header_checkbox = ("single" == \'multiple\') )',
            "gb_tb.configure_grid_options( suppressRowClickSelection= False,enableCellTextSelection=True,"
            'onFirstDataRendered=select_row_js_tb,onFilterChanged=JsCode("function(params){"+aggrid_total_row_js+"}"),'
            'onRowDataUpdated=JsCode("function(params){"+aggrid_total_row_js+"}"))',
            'if node.data.hasOwnProperty("") && selectedIds.includes(node.data[""]) {{'.replace(
                "if ", "if ("
            ).replace(" {{", ") {{"),
            "del tb",
        ],
    ),
    "styled grid": (
        [grid(data="styled:vendas")],
        [
            "vendas_styled = vendas.style.format(format_values(vendas))",
            "gb_tb = GridOptionsBuilder.from_dataframe(dataframe=vendas )",
            "for col,dtype in vendas.dtypes.items(): #columns: ",
        ],
    ),
    "grid in a column": (
        [
            {"name": "cols", "type": "columns", "widgetcode": {"spec": "2"}},
            grid(column_id_selected_rows="id") | {"masterwidget": "cols", "masterwidgetindex": 0},
        ],
        [
            'grid_options_tb["getRowId"] = JsCode("function(e) { return e.data[\'id\']; }")',
            "with cols[0]:",
            "    tb = st_aggrid.AgGrid(data=vendas,...",
        ],
    ),
    "data frame": (
        [frame(height="60vh")],
        [
            "setDataFrameHeight('60vh',1)",
            '     st.session_state["column_order_{id}_"+_dash_scope+"t1"] = get_Param(\'columns_def_{dash}_t1_\''
            "+st.session_state.get('user_data',{}).get('login',''))",
        ],
    ),
    "summed chart": (
        [
            {
                "name": "c1",
                "type": "bar_chart",
                "widgetcode": {
                    "data": "vendas",
                    "x": '"nome"',
                    "y": '"valor+"',
                    "color": '"par"',
                    "auto_sum": "True",
                },
            }
        ],
        [
            'df_c1  = vendas.groupby(["nome","par"], dropna=False).agg({ "valor+":\'sum\'}).reset_index() ',
            'c1 = st.bar_chart(data=df_c1,x="nome",y="valor+",color="par")',
        ],
    ),
}


@pytest.mark.parametrize("widgets, lines", LINES.values(), ids=LINES.keys())
def test_emitted_lines(board, run_board, widgets, lines):
    """Lines as the dashboard source holds them ("..." ends a prefix); a line given without
    leading blanks may stand at any depth, as the script lines of the grid do."""
    dashboard = board([SALES, *widgets])
    app = run_board(dashboard)
    state = ran(app)
    source = state["dashboard_source"].splitlines()
    source += [text.lstrip() for text in source]
    ids = {e["name"]: e["id"] for e in state["wdg_columns_def"]}
    for line in lines:
        line = line.replace("{id}", str(ids.get("t1"))).replace("{dash}", str(dashboard))
        if line.endswith("..."):
            assert any(text.startswith(line[:-3]) for text in source), line
        else:
            assert line in source, line


@pytest.mark.parametrize(
    "setting, error",
    [
        (
            '{\n    "base": "quartz",\n    "params": {\n        "fontSize": 16\n    },\n    "parts": ["iconSetAlpine"]\n}',
            None,
        ),
        ("{'base': 'quartz'}", "Expecting property name"),
        ('{"base": "material"}', "base deve ser"),
    ],
)
def test_grid_theme_from_the_setting(board, run_board, params, setting, error):
    params(sys_aggrid_customtheme=setting)
    app = run_board(board([SALES, grid()]))
    ran(app)
    theme = grid_args(app)["theme"]
    if error is None:
        assert not app.error
        assert theme["base"] == "quartz" and theme["params"] == {"fontSize": 16}
    else:
        assert error in app.error[0].value
        assert not isinstance(theme, dict) or "base" not in theme


EDGES = {
    "name": "vendas",
    "type": "sql",
    "widgetcode": {
        "pdatabase": "postgresql",
        "sql": "select g as id, (9007199254740990 + g)::bigint as grande,"
        " (array[date 'infinity', date '-infinity', date '2026-01-02'])[g] as dia,"
        " (array[timestamp 'infinity', timestamp '-infinity', timestamp '2026-01-02 08:00'])[g]"
        " as quando,"
        " (array[timestamptz 'infinity', timestamptz '-infinity', timestamptz '2026-01-02 08:00Z'])[g]"
        " as marcado from generate_series(1, 3) g",
    },
}


def test_infinite_dates_and_numbers_past_2_53_reach_the_grid(board, run_board):
    probe_code = (
        "st.session_state['lido'] = [str(v) for v in vendas['dia']]"
        " + [str(v) for v in vendas['quando']] + [str(vendas['marcado'].max())]"
        "\nst.session_state['xlsx'] = len(df_to_xls(vendas))"
    )
    app = run_board(board([EDGES, grid(), probe(probe_code)]))
    ran(app)
    read = app.session_state["lido"]
    assert read[:2] == ["infinity", "-infinity"] and read[3:5] == ["infinity", "-infinity"]
    assert read[-1] == "infinity" and app.session_state["xlsx"] > 0
    columns = {c["field"]: c for c in grid_args(app)["gridOptions"]["columnDefs"]}
    assert "BigInt" in columns["grande"]["comparator"]  # texts, ordered as the numbers they are


@pytest.mark.parametrize(
    "category",
    [
        "true, null::bool, false",
        "date '2026-01-01', null::date, date '2026-02-01'",
        "timestamp '2026-01-01 10:00', null::timestamp, timestamp '2026-02-01'",
        "1.5::numeric, null::numeric, 2.5::numeric",
        "1.5::float8, 'NaN'::float8, null::float8",
        "'a', null, ''",
    ],
    ids=["bool", "date", "timestamp", "decimal", "float with NaN", "text"],
)
@pytest.mark.parametrize("kind", ["bar_chart", "line_chart"])
def test_a_chart_keeps_a_missing_category_of_every_type(board, run_board, kind, category):
    values = category.split(", ")  # the middle row has no category
    sql = " union all ".join(
        f"select {value} as cat, {n} as valor" for n, value in zip((5, 7, 4), values, strict=True)
    )
    source = {
        "name": "vendas",
        "type": "sql",
        "widgetcode": {"pdatabase": "postgresql", "sql": sql},
    }
    chart = {
        "name": "c1",
        "type": kind,
        "widgetcode": {
            "data": "vendas",
            "x": '"cat"',
            "y": '"valor"',
            "color": "",
            "auto_sum": "true",
        },
    }
    keep = probe("st.session_state.grouped = df_c1.to_dict(orient='list')")
    app = run_board(board([source, chart, keep]))
    grouped = ran(app)["grouped"]
    assert sum(grouped["valor"]) == 16
    assert len(app.get("vega_lite_chart")) == 1
