"""Keyword arguments of a call: rewritten values, the grid's defaults, and the definitions
written ahead of the call (callbacks, search functions, label maps)."""

import re

import pytest

W = dict


def call_of(body, dashboards, widget, **row):
    return body(dashboards.create([W(name="w", **row, widgetcode=widget)]))


HEIGHT = (
    "height=int(get_Param(f\"x_brw_height_{code}_w_{{st.session_state.get('user_data',{{}}).get('id')}}\","
    "300) or 300)"
)

GRID = {"data": "df1", "allow_unsafe_jscode": "True"}  # what every grid needs
GRID_ARGS = "data=df1,allow_unsafe_jscode=True"

CASES = [
    # (id, type, widgetcode, expected argument text)
    (
        "grid key hash: the whole frame, not its printed form",
        "AgGrid",
        {**GRID, "key": "HASH"},
        GRID_ARGS + ",key=_dash_scope+str('w_'+frame_key(df1) )",
    ),
    (
        "grid key count",
        "AgGrid",
        {**GRID, "key": "Count"},
        GRID_ARGS + ',key=_dash_scope+str(\'w_\'+str(st.session_state[""+_dash_scope+"w_count"]))',
    ),
    (
        "grid options always built",
        "AgGrid",
        {**GRID, "gridOptions": ""},
        GRID_ARGS + ",gridOptions=grid_options_w",
    ),
    (
        "grid options with a value",
        "AgGrid",
        {**GRID, "gridOptions": "{'rowHeight': 30}"},
        GRID_ARGS + ",gridOptions=grid_options_w",
    ),
    ("grid theme", "AgGrid", {**GRID, "theme": ""}, GRID_ARGS + ",theme=sys_aggrid_theme "),
    (
        "grid return mode",
        "AgGrid",
        {**GRID, "data_return_mode": None},
        GRID_ARGS + ",data_return_mode=DataReturnMode.FILTERED_AND_SORTED",
    ),
    (
        "grid enterprise",
        "AgGrid",
        {**GRID, "enable_enterprise_modules": ""},
        GRID_ARGS + ",enable_enterprise_modules=False",
    ),
    ("grid height given", "AgGrid", {**GRID, "height": "400"}, GRID_ARGS + ",height=400"),
    (
        "grid update mode empty left out",
        "AgGrid",
        {**GRID, "update_mode": "", "update_on": ""},
        GRID_ARGS,
    ),
    (
        "grid consumes its selection keys",
        "AgGrid",
        {
            **GRID,
            "title": '"T"',
            "use_checkbox": "True",
            "selection_mode": '"multiple"',
            "pre_selected_rows": "[1]",
            "column_id_selected_rows": "id",
            "custom_cell_renderer_code": "x",
        },
        GRID_ARGS,
    ),
    ("title is a keyword elsewhere", "subheader", {"title": '"Vendas"'}, 'title="Vendas"'),
    (
        "never keywords",
        "button",
        {"before": "", "after": "x", "select_function": "f", "fragment": "false"},
        "",
    ),
    ("a chart's auto_sum", "bar_chart", {"auto_sum": "true"}, ""),
    ("auto_sum elsewhere", "button", {"auto_sum": "true"}, "auto_sum=true"),
    (
        "empty values left out",
        "button",
        {"label": "", "help": None, "n": 0, "f": False},
        "n=0,f=False",
    ),
    ("date format default", "date_input", {"format": ""}, "format='DD/MM/YYYY'"),
    ("date format null", "date_input", {"format": None}, "format='DD/MM/YYYY'"),
    (
        "one date",
        "date_input",
        {"value": "DATE:2024-01-01"},
        'value=datetime.strptime(gen_DateTime("DATE:2024-01-01"), "%Y-%m-%d").date()',
    ),
    (
        "a date range",
        "date_input",
        {"value": "DATE:2024-01-01,9999/99/-1"},
        'value=(datetime.strptime(gen_DateTime("DATE:2024-01-01"), "%Y-%m-%d").date(),'
        'datetime.strptime(gen_DateTime("9999/99/-1"), "%Y-%m-%d").date())',
    ),
    (
        "spreadsheet mime",
        "download_button",
        {"mime": "xlsx"},
        "mime='application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'",
    ),
    ("other mime unchanged", "download_button", {"mime": '"text/csv"'}, 'mime="text/csv"'),
    ("mime elsewhere unchanged", "button", {"mime": "xls"}, "mime=xls"),
    ("def without code is no keyword", "button", {"on_click": "def"}, ""),
    (
        "def on a data frame's on_change",
        "dataframe",
        {"data": "d", "height": "300", "on_change": "def", "after": "x"},
        None,
    ),
    (
        "on_select def without selection code",
        "dataframe",
        {"data": "d", "height": "300", "on_select": "def"},
        None,
    ),
]


def arguments(text, kind):
    """The argument text of the call line `w = ....<kind>(...)`."""
    line = next(
        line for line in text.split("\n") if line.strip().startswith("w = ") and f"{kind}(" in line
    )
    return line.split(f"{kind}(", 1)[1].rsplit(")", 1)[0]


@pytest.mark.parametrize(
    "kind, widget, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES]
)
def test_keyword(body, dashboards, kind, widget, expected):
    given = arguments(call_of(body, dashboards, widget, type=kind), kind)
    if expected is None:  # no rewrite, and no `def` anywhere in the call
        assert "def" not in given and "hashlib" not in given, given
    else:
        assert given == expected


def test_grid_key_follows_the_whole_frame(body, dashboards):
    import pandas as pd
    from utils.library.common import frame_key

    widget = {"data": "df1", "allow_unsafe_jscode": "True", "key": "hash"}
    key = arguments(call_of(body, dashboards, widget, type="AgGrid"), "AgGrid").split(",key=", 1)[1]
    before = pd.DataFrame({"v": range(1000), "d": [{"a": 1}] * 1000})
    after = before.copy()
    after.loc[500, "v"] = -1  # in the middle, which the printed form leaves out
    assert repr(before) == repr(after)
    keys = [
        eval(key, {"frame_key": frame_key, "df1": df, "_dash_scope": ""}) for df in (before, after)
    ]  # noqa: S307
    assert keys[0] != keys[1] and all(k.startswith("w_") and len(k) == 66 for k in keys)


def test_grid_height_reads_the_users_setting(body, dashboards):
    widget = {"data": "d", "allow_unsafe_jscode": "", "height": ""}
    text = body(
        dashboards.create([W(name="w", type="AgGrid", widgetcode=widget)], publicid='pa"in{el}')
    )
    assert arguments(text, "AgGrid").endswith(HEIGHT.format(code='pa\\"in{{el}}'))


def test_label_map_from_a_frame(body, dashboards):
    widget = {"options": "DF:df_cli", "format_func": "_DF_"}
    assert call_of(body, dashboards, widget, type="selectbox", indent=4) == (
        "\n    \n    lbl_map_w = make_label_map(df_cli)    \n    "
        "w = st.selectbox(options=df_cli['id'].to_list(),format_func=lambda x:  lbl_map_w.get(x, str(x)) )"
    )


@pytest.mark.parametrize("marker", ["_DF_", "__DF__"])
def test_label_marker_both_spellings(body, dashboards, marker):
    text = call_of(body, dashboards, {"options": "DF:d", "format_func": marker}, type="radio")
    assert "format_func=lambda x:  lbl_map_w.get(x, str(x)) " in text


def test_label_marker_before_its_frame_stays(body, dashboards):
    text = call_of(body, dashboards, {"format_func": "_DF_", "options": "DF:d"}, type="radio")
    assert "format_func=_DF_," in text


CALLBACKS = [
    # (args, kwargs, def line): args and kwargs are the callback's parameters, never keywords
    ("", "", "def on_click_w():"),
    ("", "b=1", "def on_click_w(b=1):"),
    ("a=0, b=2", "", "def on_click_w(a=0, b=2):"),
    ("a=None", "*, c=3", "def on_click_w(a=None,*, c=3):"),
]


@pytest.mark.parametrize("args, kwargs, head", CALLBACKS)
def test_callback_function(body, dashboards, args, kwargs, head):
    widget = {
        "label": '"Ir"',
        "args": args,
        "kwargs": kwargs,
        "on_click": "def",
        "after": "st.write(1)\nst.write(2)",
    }
    assert call_of(body, dashboards, widget, type="button", indent=4) == (
        f"\n    \n    {head}\n        st.write(1)\n        st.write(2)"
        '\n    w = st.button(label="Ir",on_click=on_click_w)'
    )


# The control calls its callback with no arguments: a parameter without a default, or a text
# that is no parameter list, would publish and fail only when the control is used.
REFUSED_CALLBACKS = [
    ("a", "b=1", "the callback's parameter 'a' has no default value"),
    ("a, b", "", "the callback's parameter 'a' has no default value"),
    ("", "*, k", "the callback's parameter 'k' has no default value"),
    ("(1,)", "{'x': 1}", "'args' and 'kwargs' ((1,),{'x': 1}) are not the parameter list"),
    ("a=1):\n  pass\ndef g(", "", "'args' and 'kwargs' (a=1):\n  pass\ndef g() are not the"),
    # what parses only with a line end before the closing parenthesis, or closes the list and
    # goes on within the function, is no list either: the written head would not compile
    ("a=1 # note", "", "'args' and 'kwargs' (a=1 # note) are not the"),
    ("a=1 #", "b=2", "'args' and 'kwargs' (a=1 #,b=2) are not the"),
    ("a=1):\n    pass\n    def g(", "", "'args' and 'kwargs' (a=1):\n    pass\n    def g("),
]


@pytest.mark.parametrize("args, kwargs, message", REFUSED_CALLBACKS)
def test_callback_that_could_not_be_called_is_refused(body, dashboards, args, kwargs, message):
    widget = {"args": args, "kwargs": kwargs, "on_click": "def", "after": "st.write(1)"}
    with pytest.raises(ValueError, match=re.escape(f"Widget 'w' (button): {message}")):
        call_of(body, dashboards, widget, type="button")


def test_callback_needs_args_and_kwargs(body, dashboards):
    with pytest.raises(KeyError, match="kwargs"):
        call_of(body, dashboards, {"args": "", "on_change": "def", "after": "x"}, type="text_input")


def test_search_function(body, dashboards):
    widget = {
        "search_function": "return [(t, t) for t in lista if searchterm in t]",
        "label": '"Busca"',
    }
    assert call_of(body, dashboards, widget, type="st_searchbox") == (
        "\n\ndef search_function_w(searchterm: str)-> [(str, any)]:"
        "\n    return [(t, t) for t in lista if searchterm in t]"
        '\nw = st_searchbox(search_function=search_function_w,label="Busca")'
    )
