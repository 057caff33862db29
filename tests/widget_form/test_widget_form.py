"""The widget form in AppTest against the real database: its fields, its parameter inputs and
what a save writes."""

import json
import time

import pytest

BROWSER_KEY = "_df_utils.library.crud_dashboard_widget"


def stored_code(board, widget):
    return json.loads(board.get(widget)["widgetcode"])


# -- frame and base fields --------------------------------------------------------------------


@pytest.mark.parametrize(
    ("kind", "proposed"), [("number_input", "nb_12"), ("markdown", "markdown_12")]
)
def test_quick_insert_proposes_a_name_and_keeps_the_kind(board, form_page, kind, proposed):
    dashboard, _ = board.dashboard([{"name": "a", "type": "text_input"}])
    at = form_page.open("CREATION", None, dashboard, 12, 4, kind)
    assert at.text_input(key=f"field_name_CREATION_None_{kind}").value == proposed
    assert at.number_input(key="sequence_CREATION_None").value == 12
    assert at.number_input(key="indent_CREATION_None").value == 4
    assert "Inserting object" in at.markdown[0].value
    at.selectbox(key="widgettype_CREATION_None").set_value("selectbox")
    at = form_page.run()
    assert at.selectbox(key="widgettype_CREATION_None").value == kind


def test_a_blank_new_widget_has_no_kind_container_or_parameters(board, form_page):
    dashboard, _ = board.dashboard([{"name": "a", "type": "text_input"}])
    at = form_page.open("CREATION", None, dashboard, 2, 0)
    assert not at.text_input(key="field_name_CREATION_None_None").value
    assert at.selectbox(key="widgettype_CREATION_None").value is None
    container = at.selectbox(key="container_CREATION_None")
    assert container.options == ["sidebar", "None"] and container.value is None
    assert [n.label for n in at.number_input] == ["Sequence", "Ident"]
    assert not form_page.editors() and [s.label for s in at.selectbox] == ["Type", "Container"]


def test_a_copy_starts_from_the_copied_row_at_the_given_sequence(board, form_page):
    dashboard, ids = board.dashboard(
        [
            {"name": "tabs1", "type": "tabs"},
            {"name": "t", "type": "text_input", "indent": 4, "masterwidget": "tabs1"},
        ]
    )
    board.run(
        "update dashboard_widget set masterwidgetindex = 1, condition = 'x > 1', comment = 'c' where id = %s",
        ids[1],
    )
    at = form_page.open("CREATION", ids[1], dashboard, 8)
    key = f"CREATION_{ids[1]}"
    assert at.text_input(key=f"field_name_{key}_None").value == "t"
    assert at.number_input(key=f"sequence_{key}").value == 8
    assert at.number_input(key=f"indent_{key}").value == 4
    assert at.selectbox(key=f"widgettype_{ids[1]}").value == "text_input"
    assert at.selectbox(key=f"container_{key}").value == "tabs1"
    assert at.number_input(key=f"containderid_{key}").value == 1
    assert at.text_input(key=f"conditions_CREATION_2_{ids[1]}").value == "x > 1"
    assert "Inserting object" in at.markdown[0].value


def test_a_stored_container_outside_the_choices_is_kept(board, form_page):
    # A container written by hand, or one that was commented out, is neither lost nor shown empty.
    dashboard, ids = board.dashboard(
        [
            {"name": "#old_cols", "type": "columns"},
            {
                "name": "t",
                "type": "text_input",
                "masterwidget": "#old_cols",
                "masterwidgetindex": 2,
            },
        ]
    )
    at = form_page.open("UPDATE", ids[1], dashboard, 3)
    container = at.selectbox(key=f"container_UPDATE_{ids[1]}")
    assert container.value == "#old_cols"
    form_page.save()
    assert board.get(ids[1])["masterwidget"] == "#old_cols"
    assert board.get(ids[1])["masterwidgetindex"] == 2


def test_condition_and_comment_belong_to_their_widget(board, form_page):
    # Two widgets at the same sequence (two dashboards) must not share their inputs.
    first, (a,) = board.dashboard([{"name": "a", "type": "text_input", "condition": "a"}])
    second, (b,) = board.dashboard([{"name": "b", "type": "text_input", "condition": "b"}])
    assert (
        form_page.open("UPDATE", a, first, 2).text_input(key=f"conditions_UPDATE_1_{a}").value
        == "a"
    )
    form_page.close()
    assert (
        form_page.open("UPDATE", b, second, 2).text_input(key=f"conditions_UPDATE_1_{b}").value
        == "b"
    )


def test_the_heading_escapes_the_name_and_shows_a_fallback_icon(board, form_page):
    dashboard, ids = board.dashboard(
        [{"name": "#<i>x</i>", "type": "<b>k"}, {"name": "g", "type": "vega_chart"}]
    )
    heading = form_page.open("UPDATE", ids[0], dashboard, 1).markdown[0].value
    assert "&lt;i&gt;x&lt;/i&gt;" in heading and "&lt;b&gt;k" in heading
    assert heading.startswith("<img") and "others" not in heading
    form_page.close()
    chart = form_page.open("UPDATE", ids[1], dashboard, 1).markdown[0].value
    assert chart.split(" <font")[0] not in heading  # the chart icon, not the generic one


def test_a_missing_row_shows_a_warning_and_no_fields(board, form_page):
    dashboard, (gone,) = board.dashboard([{"name": "a", "type": "text_input"}])
    board.run("delete from dashboard_widget where id = %s", gone)
    at = form_page.open("UPDATE", gone, dashboard, 1)
    assert len(at.warning) == 1
    assert not at.text_input and not at.number_input and not at.selectbox


# -- parameter inputs -------------------------------------------------------------------------


def test_stored_values_that_are_no_texts_are_shown_and_kept(board, form_page):
    code = {"label": "'Valor'", "disabled": False, "step": 0, "value": True, "key": None}
    dashboard, (widget,) = board.dashboard(
        [{"name": "n", "type": "number_input", "widgetcode": code}]
    )
    form_page.open("UPDATE", widget, dashboard, 2)
    key = lambda name: form_page.parameter_key(dashboard, widget, "number_input", name)  # noqa: E731
    assert [form_page.field(key(n)) for n in ("disabled", "step", "value", "key")] == [
        "False",
        "0",
        "True",
        "",
    ]
    form_page.save()
    saved = stored_code(board, widget)
    assert (saved["label"], saved["disabled"], saved["step"], saved["value"]) == (
        "'Valor'",
        "False",
        "0",
        "True",
    )


@pytest.mark.parametrize("widgetcode", [None, "", "not json", "[1, 2]", "null"])
def test_a_row_without_a_parameter_object_opens_empty(board, form_page, widgetcode):
    dashboard, (widget,) = board.dashboard(
        [{"name": "c", "type": "python", "widgetcode": widgetcode}]
    )
    at = form_page.open("UPDATE", widget, dashboard, 2)
    assert form_page.field(f"p_{dashboard}_UPDATE_{widget}_code_1") == ""
    # A text that holds something, but no object, is not replaced unannounced.
    warned = [w.value for w in at.warning if "salvar grava no lugar deles" in w.value]
    assert len(warned) == (widgetcode in ("not json", "[1, 2]"))
    form_page.at.session_state[f"p_{dashboard}_UPDATE_{widget}_code_1"] = "x = 1"
    form_page.save()
    assert stored_code(board, widget) == {"code": "x = 1", "fragment": ""}


def test_chart_types_keep_their_quotes_and_a_stored_one_outside_the_list(board, form_page):
    dashboard, ids = board.dashboard(
        [
            {"name": "g", "type": "GoogleChart", "widgetcode": {"gglecharttype": '"pie"'}},
            {"name": "h", "type": "GoogleChart", "widgetcode": {"gglecharttype": '"sankey"'}},
        ]
    )
    at = form_page.open("UPDATE", ids[0], dashboard, 1)
    box = at.selectbox(key=f"p_{dashboard}_UPDATE_{ids[0]}_gglecharttype_1")
    assert box.value == '"pie"' and box.options.index('"pie"') == 5
    form_page.close()
    at = form_page.open("UPDATE", ids[1], dashboard, 1)
    assert at.selectbox(key=f"p_{dashboard}_UPDATE_{ids[1]}_gglecharttype_1").value == '"sankey"'
    form_page.save()
    assert stored_code(board, ids[1])["gglecharttype"] == '"sankey"'


@pytest.mark.parametrize(
    ("kind", "quoted"), [("Db", True), ("DbModel", True), ("DbInsert", False), ("sql", False)]
)
def test_connections_are_quoted_where_the_generator_takes_an_expression(
    board, form_page, kind, quoted
):
    dashboard, _ = board.dashboard()
    at = form_page.open("CREATION", None, dashboard, 1, 0, kind)
    box = at.selectbox(key=form_page.parameter_key(dashboard, None, kind, "pdatabase"))
    assert box.options == (["'postgresql'"] if quoted else ["postgresql"])


def test_secrets_without_connections_offer_none(board, form_page, installation):
    secrets = installation.home / ".streamlit" / "secrets.toml"
    kept = secrets.read_text()
    secrets.write_text(
        "\n".join(
            line for line in kept.splitlines() if "connections" not in line and "url" not in line
        )
    )
    try:
        dashboard, _ = board.dashboard()
        at = form_page.open("CREATION", None, dashboard, 1, 0, "sql")
        assert (
            at.selectbox(key=form_page.parameter_key(dashboard, None, "sql", "pdatabase")).options
            == []
        )
    finally:
        secrets.write_text(kept)


def test_choice_lists_follow_the_dashboard_and_the_type_text(board, form_page):
    dashboard, _ = board.dashboard(
        [
            {"name": "df_b", "type": "sql"},
            {"name": "df_a", "type": "sql"},
            {"name": "#df_old", "type": "sql"},
            {"name": "go", "type": "def"},
        ]
    )
    at = form_page.open("CREATION", None, dashboard, 5, 0, "dataframe")
    key = lambda name: form_page.parameter_key(dashboard, None, "dataframe", name)  # noqa: E731
    assert at.selectbox(key=key("data")).options == ["df_a", "df_b"]
    assert at.selectbox(key=key("on_select")).options == ["'ignore'", "'rerun'"]
    assert at.selectbox(key=key("selection_mode")).options == ["'single-row'", "'multi-row'"]
    assert at.selectbox(key=key("width")).options == ["'stretch'", "'content'"]
    form_page.close()
    at = form_page.open("CREATION", None, dashboard, 5, 0, "button")
    assert at.selectbox(
        key=form_page.parameter_key(dashboard, None, "button", "on_click")
    ).options == ["go", "def"]
    assert at.selectbox(key=form_page.parameter_key(dashboard, None, "button", "type")).options == [
        "'primary'",
        "'secondary'",
        "'tertiary'",
    ]


def test_the_parameter_labels_and_help(board, form_page):
    dashboard, _ = board.dashboard()
    at = form_page.open("CREATION", None, dashboard, 1, 0, "date_input")
    value = at.text_input(key=form_page.parameter_key(dashboard, None, "date_input", "value"))
    assert value.label == "Value (DateValue)"
    assert "\n\nTrick: set to DATE:9999/99/99" in value.help
    form_page.close()
    at = form_page.open("CREATION", None, dashboard, 1, 0, "openDialogDash")
    assert at.text_input(
        key=form_page.parameter_key(dashboard, None, "openDialogDash", "pDashID")
    ).label == ("Pdashid (str)")


def test_import_dash_keeps_its_own_fragment_parameter(board, form_page):
    dashboard, _ = board.dashboard()
    at = form_page.open("CREATION", None, dashboard, 1, 0, "import_dash")
    assert "Fragment" not in [s.label for s in at.selectbox]
    at.text_input(key=form_page.parameter_key(dashboard, None, "import_dash", "name")).set_value(
        "'painel'"
    )
    at.selectbox(key=form_page.parameter_key(dashboard, None, "import_dash", "fragment")).set_value(
        "True"
    )
    form_page.run()
    form_page.save("CREATION")
    (row,) = [w for w in board.widgets(dashboard)]
    assert json.loads(row["widgetcode"]) == {
        "name": "'painel'",
        "key": "",
        "fragment": "True",
        "params": "",
    }


def test_a_kind_without_parameters_stores_only_the_fragment(board, form_page):
    dashboard, _ = board.dashboard()
    form_page.open("CREATION", None, dashboard, 1, 0, "no_such_kind")
    assert f"p_{dashboard}_CREATION_None_fragment_0" in form_page.at.session_state
    form_page.save("CREATION")
    assert json.loads(board.widgets(dashboard)[0]["widgetcode"]) == {"fragment": None}


def test_editor_heights_never_go_below_nothing(board, form_page):
    dashboard, _ = board.dashboard()
    form_page.at.session_state["height_of_grid"] = 300
    form_page.open("CREATION", None, dashboard, 1, 0, "sql")
    assert (
        form_page.editors()[form_page.parameter_key(dashboard, None, "sql", "sql")]["height"]
        is None
    )
    form_page.close()
    form_page.at.session_state["height_of_grid"] = 800
    form_page.open("CREATION", None, dashboard, 1, 0, "def")
    assert (
        form_page.editors()[form_page.parameter_key(dashboard, None, "def", "code")]["height"]
        == 550
    )


@pytest.mark.parametrize(
    ("kind", "param", "button", "code", "verdict"),
    [
        ("python", "code", "check_pytcode", "x = (", "was never closed (<string>, line 1)"),
        ("python", "code", "check_pytcode", "return 1", "'return' outside function"),
        ("python", "code", "check_pytcode", "", "Correct syntax"),
        ("def", "code", "check_pytcode", "if x:\n    return 1\nreturn 2", "Correct syntax"),
        ("def", "code", "check_pytcode", "a = 1\nb = (", "was never closed (<string>, line 2)"),
        (
            "st_searchbox",
            "search_function",
            "check_pytsearch_function",
            "return []",
            "Correct syntax",
        ),
        (
            "sql",
            "style_x",
            "check_stylestyle_x",
            "return ['color: red'] * len(x)",
            "Correct syntax",
        ),
        ("sql", "style_y", "check_stylestyle_y", "", "Correct syntax"),
    ],
)
def test_syntax_checks(board, form_page, kind, param, button, code, verdict):
    dashboard, _ = board.dashboard()
    form_page.open("CREATION", None, dashboard, 1, 0, kind)
    form_page.at.session_state[form_page.parameter_key(dashboard, None, kind, param)] = code
    at = form_page.run()
    at.button(key=button).click()
    at = form_page.run()
    shown = [box.value for box in [*at.info, *at.error]]
    assert len(shown) == 1 and verdict in str(shown[0])


# -- saving -----------------------------------------------------------------------------------


def test_a_new_widget_is_inserted_in_its_place_and_marked(board, form_page):
    dashboard, _ = board.dashboard(
        [{"name": n, "type": "text_input"} for n in ("a", "b", "c", "d")]
    )
    form_page.open("CREATION", None, dashboard, 3, 4, "button")
    form_page.at.session_state["hold"] = True  # the rerun after the save stops at once
    at = form_page.save("CREATION")
    assert board.order(dashboard) == [("a", 1), ("b", 2), ("btn_3", 3), ("c", 4), ("d", 5)]
    new = [w for w in board.widgets(dashboard) if w["name"] == "btn_3"][0]
    assert (new["editing"], new["users_editing_id"], new["indent"]) == (True, 7, 4)
    assert new["date_last_edit"] is not None and new["masterwidgetindex"] is None
    text = new["widgetcode"]
    assert text.startswith('{\n    "label": ""') and text.endswith(
        '"after": "",\n    "fragment": null\n}'
    )
    code = json.loads(text)
    assert code["on_click"] == "" and code["type"] == ""  # an unanswered choice is the empty text
    # The browser selects the new row on its next draw.
    assert at.session_state[f"{BROWSER_KEY}_selecionados_crud"] == [new["id"]]


def system_name(name):
    # The toast draws markdown: the name in it is escaped, so that __init__ shows as typed.
    from pages.menu import literal

    return f'O nome "{literal(name)}" é do próprio sistema: escolha outro nome para o widget.'


def test_names_and_kinds_are_checked_before_anything_is_written(board, form_page):
    dashboard, _ = board.dashboard([{"name": "a", "type": "text_input"}])
    for name, kind, toast in [
        ("", "python", "Informe o nome do controle"),
        ("ok", None, "Informe o tipo de controle'"),
        ("1st", "python", "Nome do objeto inválido"),
        ("a-b", "python", "Nome do objeto inválido"),
        *(
            (name, "python", system_name(name))
            for name in ("_dash_scope", "contextoglobal", "class", "__init__")
        ),
    ]:
        at = form_page.open("CREATION", None, dashboard, 1, 0, kind)
        at.text_input(key=f"field_name_CREATION_None_{kind}").set_value(name)
        at = form_page.save("CREATION")
        assert [t.value for t in at.toast] == [toast]
        form_page.close()
    assert board.order(dashboard) == [("a", 1)]


def test_a_failing_save_writes_nothing_and_keeps_the_form(board, form_page):
    dashboard, _ = board.dashboard([{"name": n, "type": "text_input"} for n in ("a", "b")])
    board.run(
        "create or replace function widget_form_refuse() returns trigger language plpgsql as "
        "$$ begin if new.name = 'refused' then raise exception 'recusado pelo banco'; end if; "
        "return new; end $$"
    )
    board.run(
        "create trigger widget_form_refuse before insert on dashboard_widget for each row "
        "execute function widget_form_refuse()"
    )
    try:
        at = form_page.open("CREATION", None, dashboard, 1, 0, "python")
        at.text_input(key="field_name_CREATION_None_python").set_value("refused")
        at = form_page.save("CREATION")
        assert any("recusado pelo banco" in e.value for e in at.error)
        assert board.order(dashboard) == [("a", 1), ("b", 2)]  # the shift was rolled back
        assert at.text_input(key="field_name_CREATION_None_python").value == "refused"
    finally:
        board.run("drop trigger widget_form_refuse on dashboard_widget")
        board.run("drop function widget_form_refuse")


def test_an_edit_moves_the_occupant_of_its_sequence_only(board, form_page):
    dashboard, ids = board.dashboard([{"name": n, "type": "text_input"} for n in ("a", "b", "c")])
    board.run("update dashboard_widget set sequence = 5 where id = %s", ids[2])  # a, b, (gap), c
    at = form_page.open("UPDATE", ids[0], dashboard, 2)
    at.number_input(key=f"sequence_UPDATE_{ids[0]}").set_value(4)
    form_page.run()
    form_page.save()
    assert board.order(dashboard) == [("b", 2), ("a", 4), ("c", 5)]
    form_page.close()
    at = form_page.open("UPDATE", ids[1], dashboard, 3)
    at.number_input(key=f"sequence_UPDATE_{ids[1]}").set_value(4)
    form_page.run()
    at = form_page.save()
    assert board.order(dashboard) == [("b", 4), ("a", 5), ("c", 6)]
    assert board.get(ids[1])["editing"] is True
    assert at.session_state["force_refresh_widget"] is False  # the page reloaded its browser


@pytest.mark.parametrize(
    ("copy", "new_kind", "children"),
    [(False, "tabs", "tabs2"), (True, "tabs", "tabs1"), (False, "text", "tabs1")],
)
def test_renaming_a_container_takes_its_children_along(board, form_page, copy, new_kind, children):
    widgets = [
        {"name": "tabs1", "type": "tabs"},
        {"name": "x", "type": "text_input", "masterwidget": "tabs1", "masterwidgetindex": 1},
    ]
    if copy:  # a pasted copy bears the same name
        widgets.append({"name": "tabs1", "type": "tabs"})
    dashboard, ids = board.dashboard(widgets)
    at = form_page.open("UPDATE", ids[0], dashboard, 2)
    at.text_input(key=f"field_name_UPDATE_{ids[0]}_None").set_value("tabs2")
    at.selectbox(key=f"widgettype_{ids[0]}").set_value(new_kind)
    form_page.run()
    form_page.save()
    child = board.get(ids[1])
    assert (child["masterwidget"], child["masterwidgetindex"]) == (children, 1)
    assert board.get(ids[0])["name"] == "tabs2"


@pytest.mark.parametrize(("copy", "children"), [(False, None), (True, "cols")])
def test_deleting_uses_the_stored_row(board, form_page, copy, children):
    widgets = [
        {"name": "a", "type": "text_input"},
        {"name": "cols", "type": "columns"},
        {"name": "x", "type": "text_input", "masterwidget": "cols", "masterwidgetindex": 0},
        {"name": "y", "type": "text_input"},
    ]
    if copy:
        widgets.append({"name": "cols", "type": "columns"})
    dashboard, ids = board.dashboard(widgets)
    at = form_page.open("DELETE", ids[1], dashboard)
    # Edits in the fields do not change what is deleted or which rows close the gap.
    at.number_input(key=f"sequence_DELETE_{ids[1]}").set_value(1)
    at.selectbox(key=f"widgettype_{ids[1]}").set_value("text_input")
    form_page.run()
    form_page.save("DELETE")
    assert board.get(ids[1]) is None
    expected = [("a", 1), ("x", 2), ("y", 3)] + ([("cols", 4)] if copy else [])
    assert board.order(dashboard) == expected
    assert board.get(ids[2])["masterwidget"] == children


@pytest.mark.parametrize(("mode", "renamed"), [("VIEW", False), ("UPDATEONLY", True)])
def test_view_writes_nothing_and_update_only_saves(board, form_page, mode, renamed):
    dashboard, (widget,) = board.dashboard([{"name": "a", "type": "text_input"}])
    at = form_page.open(mode, widget, dashboard, 2)
    at.text_input(key=f"field_name_{mode}_{widget}_None").set_value("b")
    form_page.run()
    form_page.save(mode)
    assert board.get(widget)["name"] == ("b" if renamed else "a")


def test_the_query_check_leaves_nothing_behind_and_a_faulty_query_is_saved(board, form_page):
    # The check's message shows for 3 seconds before the save reruns the page.
    dashboard, (kept,) = board.dashboard([{"name": "a", "type": "text_input"}])
    query = form_page.parameter_key(dashboard, None, "sql", "sql")
    connection = form_page.parameter_key(dashboard, None, "sql", "pdatabase")
    for number, (sql, faulty) in enumerate(
        [
            ("delete from dashboard_widget", False),
            ("create table widget_form_probe (a int)", False),
            ("select * from widget_form_no_such_table", True),
        ]
    ):
        at = form_page.open("CREATION", None, dashboard, 2, 0, "sql")
        at.text_input(key="field_name_CREATION_None_sql").set_value(f"df_{number}")
        at.session_state[connection] = "postgresql"
        at.session_state[query] = sql
        form_page.run()
        started = time.monotonic()
        form_page.save("CREATION")
        if faulty:
            assert time.monotonic() - started >= 3
        form_page.close()
    assert board.get(kept) is not None
    assert board.rows("select to_regclass('widget_form_probe') as t")[0]["t"] is None
    assert sorted(w["name"] for w in board.widgets(dashboard)) == ["a", "df_0", "df_1", "df_2"]


def test_the_query_editor_checks_on_the_chosen_connection_and_opens_the_wizard(board, form_page):
    dashboard, _ = board.dashboard()
    form_page.open("CREATION", None, dashboard, 1, 0, "sql")
    at = form_page.at
    at.session_state[form_page.parameter_key(dashboard, None, "sql", "pdatabase")] = "postgresql"
    at.session_state[form_page.parameter_key(dashboard, None, "sql", "sql")] = (
        "select nope from nowhere"
    )
    form_page.run()
    at.button(key="salvar_sqlsql").click()
    assert "nowhere" in form_page.run().error[0].value
    at.session_state["joins"] = [{"tipo": "INNER", "tabela": "t", "alias": "", "condicao": ""}]
    at.button(key="btn_wizard_sqlsql").click()
    at = form_page.run()
    assert at.session_state["joins"] == [] and at.session_state["sql_gerado"] is None
    assert at.selectbox(key="conexao_select").label == "Conexão"
    assert (
        at.session_state[form_page.parameter_key(dashboard, None, "sql", "sql")]
        == "select nope from nowhere"
    )


def test_dynamic_types_are_offered_and_a_stored_one_outside_them_kept(board, form_page):
    board.run("insert into dynamictypes (name) values ('produtos'), ('clientes')")
    try:
        dashboard, (widget,) = board.dashboard(
            [{"name": "d", "type": "dynamicdata", "widgetcode": {"table": "antigos"}}]
        )
        at = form_page.open("CREATION", None, dashboard, 2, 0, "dynamicdata")
        box = at.selectbox(key=form_page.parameter_key(dashboard, None, "dynamicdata", "table"))
        assert (box.options, box.value) == (["clientes", "produtos"], "clientes")
        form_page.close()
        at = form_page.open("UPDATE", widget, dashboard, 2)
        box = at.selectbox(key=form_page.parameter_key(dashboard, widget, "dynamicdata", "table"))
        assert (box.options, box.value) == (["clientes", "produtos", "antigos"], "antigos")
        form_page.save()
        assert stored_code(board, widget)["table"] == "antigos"
    finally:
        board.run("delete from dynamictypes where name in ('produtos', 'clientes')")


def test_a_broken_python_widget_is_stored_as_typed_for_the_editor_check_to_refuse(board, form_page):
    dashboard, _ = board.dashboard()
    form_page.open("CREATION", None, dashboard, 1, 0, "python")
    form_page.at.session_state[f"p_{dashboard}_CREATION_None_code_1"] = "total = (1 +"
    form_page.run()
    form_page.save("CREATION")
    (row,) = board.widgets(dashboard)
    assert json.loads(row["widgetcode"])["code"] == "total = (1 +"
    with pytest.raises(SyntaxError):  # what the editor's check shows in its dialog "Erro"
        compile(form_page.generated(dashboard), "<string>", "exec")


# The editor's "Height of grid" has no bounds: whatever a user typed there, stored or in the
# session, every form still draws (a frame's height has a largest value as well as a least).
@pytest.mark.parametrize("height", [-50, 0, 5_000_000_000, 2**53 - 1])
def test_the_form_draws_whatever_grid_height_was_typed(board, form_page, height):
    dashboard, _ = board.dashboard()
    board.rows(
        "insert into param (key, value) values (%s, %s) on conflict (key) do update "
        "set value = excluded.value returning key",
        f"sys_editor_grid_height_{form_page.at.session_state['user_data']['id']}",
        str(height),
    )
    form_page.at.session_state["height_of_grid"] = height
    try:
        form_page.open("CREATION", None, dashboard, 1, 0, "sql")
    finally:
        board.rows("delete from param where key like 'sys_editor_grid_height_%%' returning key")


def test_a_parameter_with_a_nul_is_refused_and_the_widget_kept(board, form_page):
    code = {"pdatabase": "postgresql", "sql": "select 1", "ttl": "60"}
    dashboard, (widget,) = board.dashboard([{"name": "df", "type": "sql", "widgetcode": code}])
    stored = board.get(widget)["widgetcode"]
    at = form_page.open("UPDATE", widget, dashboard, 1)
    at.session_state[form_page.parameter_key(dashboard, widget, "sql", "sql")] = "select 'a\x00'"
    form_page.run()
    at = form_page.save("UPDATE")
    assert any("O parâmetro sql tem um caractere NUL" in e.value for e in at.error)
    assert board.get(widget)["widgetcode"] == stored
