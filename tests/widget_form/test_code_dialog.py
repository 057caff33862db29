"""The code dialog in AppTest against the real database."""

import json

import pytest

SAVE = ":material/save: Save (Ctrl+S)"
SAVE_AND_CLOSE = ":material/save: & :material/close: Save and close"
CLOSE = ":material/close: Close"
NOTHING_HERE = "Ops!! Não tem nada por aqui!!"


@pytest.mark.parametrize(
    ("kind", "member", "key", "subheader"),
    [
        ("def", "code", "codigopython", "Python def code"),
        ("AgGrid", "select_function", "select_function", "Python code on select record"),
        ("toggle", "after", "after", "Python code to run after widget"),
    ],
)
def test_saving_merges_one_member_and_marks_the_row(board, form_page, kind, member, key, subheader):
    code = {"label": "'Ativo'", member: "old = 1"}
    dashboard, (widget,) = board.dashboard([{"name": "w", "type": kind, "widgetcode": code}])
    at = form_page.code(widget, dashboard)
    assert sorted(s.value for s in at.subheader) == sorted(["Widgets", subheader])
    assert form_page.editors()[f"{key}{widget}"]["defaultValue"] == "old = 1"
    assert ":material/network_intel_node: Chat com IA" in [e.label for e in at.expander]
    at.session_state[f"{key}{widget}"] = "new = 2"
    form_page.press(SAVE)
    row = board.get(widget)
    assert json.loads(row["widgetcode"]) == {"label": "'Ativo'", member: "new = 2"}
    assert (row["editing"], row["users_editing_id"]) == (True, 7)
    assert subheader in [s.value for s in form_page.at.subheader]  # still open


@pytest.mark.parametrize("widgetcode", [None, "", "null"])
def test_a_row_without_parameters_takes_the_saved_text(board, form_page, widgetcode):
    dashboard, (widget,) = board.dashboard(
        [{"name": "p", "type": "python", "widgetcode": widgetcode}]
    )
    at = form_page.code(widget, dashboard)
    at.session_state[f"codigopython{widget}"] = ""
    form_page.press(SAVE)
    assert json.loads(board.get(widget)["widgetcode"]) == {"code": ""}


def test_a_faulty_query_is_reported_and_saved(board, form_page):
    code = {"pdatabase": "postgresql", "sql": "select 1"}
    dashboard, (widget,) = board.dashboard([{"name": "df", "type": "sql", "widgetcode": code}])
    at = form_page.code(widget, dashboard)
    at.session_state[f"codigosql{widget}"] = "select * from code_dialog_no_such_table"
    at = form_page.press(SAVE)
    assert [e.value for e in at.error] and "code_dialog_no_such_table" in at.error[0].value
    assert (
        json.loads(board.get(widget)["widgetcode"])["sql"]
        == "select * from code_dialog_no_such_table"
    )
    at.session_state[f"codigosql{widget}"] = "select 2"
    at = form_page.press(SAVE)
    assert not at.error


def test_closing_drops_the_form_inputs_of_this_dashboard_only(board, form_page):
    dashboard, (widget,) = board.dashboard(
        [{"name": "p", "type": "python", "widgetcode": {"code": "x"}}]
    )
    mine, other = f"p_{dashboard}_UPDATE_{widget}_code_1", f"p_{dashboard}0_UPDATE_{widget}_code_1"
    form_page.at.session_state[mine] = "typed"
    form_page.at.session_state[other] = "kept"
    form_page.at.session_state["force_refresh_widget"] = False
    form_page.code(widget, dashboard)
    form_page.at.session_state["code"] = None  # the page opens the dialog only on its button
    at = form_page.press(CLOSE)
    assert mine not in at.session_state and at.session_state[other] == "kept"
    assert at.session_state["widget"] is None and at.session_state["dash_editing"] is None
    assert json.loads(board.get(widget)["widgetcode"]) == {"code": "x"}


def test_save_and_close_saves_then_closes(board, form_page):
    dashboard, (widget,) = board.dashboard(
        [{"name": "p", "type": "python", "widgetcode": {"code": "x"}}]
    )
    at = form_page.code(widget, dashboard)
    at.session_state[f"codigopython{widget}"] = "y = 1"
    form_page.at.session_state["code"] = None
    at = form_page.press(SAVE_AND_CLOSE)
    assert json.loads(board.get(widget)["widgetcode"]) == {"code": "y = 1"}
    assert not at.subheader


def test_a_kind_without_code_a_lost_selection_and_a_deleted_row_close_cleanly(board, form_page):
    dashboard, ids = board.dashboard(
        [
            {"name": "cols", "type": "columns"},
            {"name": "p", "type": "python", "widgetcode": {"code": "x"}},
        ]
    )
    assert [t.value for t in form_page.code(ids[0], dashboard).title] == [NOTHING_HERE]
    form_page.at.session_state["codigoexibir"] = None
    form_page.at.session_state["select"] = None
    assert [t.value for t in form_page.run().title] == [NOTHING_HERE]
    board.run("delete from dashboard_widget where id = %s", ids[1])
    form_page.at.session_state["codigoexibir"] = None
    at = form_page.code(ids[1], dashboard)  # still listed in the browser
    assert [t.value for t in at.title] == [NOTHING_HERE]
    form_page.at.session_state["code"] = None
    assert not form_page.press(CLOSE).title


def test_small_grids_give_no_negative_heights(board, form_page):
    dashboard, (widget,) = board.dashboard(
        [{"name": "df", "type": "sql", "widgetcode": {"sql": "select 1"}}]
    )
    form_page.at.session_state["height_of_grid"] = 150
    form_page.code(widget, dashboard)
    assert form_page.editors()[f"codigosql{widget}"]["height"] is None
    form_page.close()
    form_page.at.session_state["height_of_grid"] = 300
    form_page.at.session_state["codigoexibir"] = None
    form_page.code(widget, dashboard)
    assert form_page.editors()[f"codigosql{widget}"]["height"] == 110


KEPT = {"pdatabase": "postgresql", "ttl": 60}


@pytest.mark.parametrize("press", [SAVE, SAVE_AND_CLOSE])
def test_a_stored_nul_is_read_and_no_save_loses_a_parameter(board, form_page, press):
    # A NUL reaches the stored JSON as \u0000, which no jsonb holds: the dialog reads the text
    # itself, shows the query, and the save keeps every other parameter.
    code = {**KEPT, "sql": "select 'a\x00b'"}
    dashboard, (widget,) = board.dashboard([{"name": "df", "type": "sql", "widgetcode": code}])
    form_page.code(widget, dashboard)
    assert form_page.editors()[f"codigosql{widget}"]["defaultValue"] == "select 'a\x00b'"
    form_page.at.session_state[f"codigosql{widget}"] = "select 2"
    form_page.at.session_state["code"] = None
    form_page.press(press)
    assert json.loads(board.get(widget)["widgetcode"]) == {**KEPT, "sql": "select 2"}


@pytest.mark.parametrize(
    "widgetcode, typed, refusal",
    [
        (json.dumps({**KEPT, "sql": "select 1"}), "select '\x00'", "caractere NUL"),
        ('{"pdatabase": "postgresql", "sql": ', "select 2", "não são um objeto JSON legível"),
        ('["sql"]', "select 2", "não são um objeto JSON legível"),
    ],
)
def test_a_nul_or_unreadable_parameters_are_refused_and_nothing_is_written(
    board, form_page, widgetcode, typed, refusal
):
    dashboard, (widget,) = board.dashboard(
        [{"name": "df", "type": "sql", "widgetcode": widgetcode}]
    )
    form_page.code(widget, dashboard)
    if refusal.startswith("caractere"):
        form_page.at.session_state[f"codigosql{widget}"] = typed
        form_page.at.session_state["code"] = None
        at = form_page.press(SAVE_AND_CLOSE)
        assert f"codigosql{widget}" in form_page.editors()  # still open, with the text
    else:
        at = form_page.at
        assert [t.value for t in at.title] == [NOTHING_HERE]
    assert any(refusal in e.value for e in at.error), [e.value for e in at.error]
    assert board.get(widget)["widgetcode"] == widgetcode
