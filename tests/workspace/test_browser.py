"""The widget browser: which widgets it lists, the cells the database writes, the selection."""

import pytest

from .conftest import WIDGETS, listed, open_editor


@pytest.fixture
def board(store):
    """A dashboard of several kinds, a commented widget, and a widget of another dashboard."""
    me = store.user("ana@x.com", fullname="Ana")
    dashboard = store.dashboard("Vendas", group="G")
    other = store.dashboard("Compras", group="H")
    store.widget(dashboard, "filtro", "selectbox", code={"label": '"Loja"', "options": "lojas"})
    store.widget(dashboard, "vendas", "sql", code={"sql": "select 1", "pdatabase": "erp"})
    store.widget(dashboard, "grava", "DbInsert", code={"table": "log", "pdatabase": "erp"})
    store.widget(dashboard, "grade", "AgGrid", code={"data": "vendas"})
    store.widget(dashboard, "#velho", "python", code={"code": "x = 1"})
    store.widget(dashboard, "calculo", "python", code={"code": "y = 'abc'"})
    store.widget(other, "abc_outro", "text_input")
    return store, me, dashboard, other


def editor(store, me, dashboard, **state):
    return open_editor(store.session_user(me), query={"id": str(dashboard)}, **state)


@pytest.mark.parametrize(
    "search, categories, names",
    [
        ("", [], ["filtro", "vendas", "grava", "grade", "calculo"]),
        ("", ["#Commented"], ["filtro", "vendas", "grava", "grade", "#velho", "calculo"]),
        ("", ["Inputs", "Grids"], ["filtro", "grade"]),
        ("", ["SQL", "#Commented"], ["vendas", "grava"]),
        ("ABC", [], ["calculo"]),  # in the parameters, any letter case
        ("*abc", [], ["abc_outro", "calculo"]),  # by sequence, then id, over all dashboards
        ("loja", [], ["filtro"]),
        ("it'", [], []),  # a quote is a character like any other
        ("c_lc", [], ["calculo"]),  # "_" and "%" are wildcards
    ],
)
def test_search_and_categories(board, grid, search, categories, names):
    store, me, dashboard, _ = board
    at = editor(store, me, dashboard, pesquisarwidget=search, _filtro_widget=categories)
    if categories:  # as the pills' callback keeps them
        at.session_state["filtro_widget"] = categories
        at.session_state["force_refresh_widget"] = True
        at.run()
    assert not at.exception
    assert listed(at) == names
    frame = at.session_state[WIDGETS]
    assert list(frame.columns)[0] == ("Dash" if search.startswith("*") else "TP")


def test_a_search_over_all_dashboards_names_each_widgets_dashboard(board, grid):
    store, me, dashboard, other = board
    at = editor(store, me, dashboard, pesquisarwidget="*abc")
    assert list(at.session_state[WIDGETS]["Dash"]) == [
        f"H-Compras ({other})",
        f"G-Vendas ({dashboard})",
    ]


def test_a_backslash_matches_a_backslash(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    store.widget(dashboard, "caminho", "python", code={"code": "p = 'a\\\\b'"})
    store.widget(dashboard, "outro", "python", code={"code": "p = 'ab'"})
    at = editor(store, me, dashboard, pesquisarwidget="a\\")
    assert listed(at) == ["caminho"]


def test_all_resets_the_filter_and_the_search(board, grid):
    store, me, dashboard, _ = board
    at = editor(store, me, dashboard)
    at.text_input(key="pesquisarwidget").set_value("loja").run()
    assert listed(at) == ["filtro"]
    [pills] = [b for b in at.button_group if b.key == "_filtro_widget"]
    pills.set_value(["Grids", "All"]).run()
    assert at.session_state["_filtro_widget"] == []
    assert at.session_state["filtro_widget"] == []
    assert at.text_input(key="pesquisarwidget").value == ""
    assert at.session_state["xpesquisarwidget"] == "loja"
    assert listed(at) == ["filtro", "vendas", "grava", "grade", "calculo"]


def cells(at, name):
    frame = at.session_state[WIDGETS]
    return frame[frame["Name"] == name].iloc[0].to_dict()


def test_label_cells_show_indent_condition_editing_and_container(store, grid):
    me = store.user("ana@x.com")
    someone = store.user("bia@x.com")
    dashboard = store.dashboard("Vendas")
    store.widget(dashboard, "cols", "columns", code={"spec": "2"})
    store.widget(
        dashboard,
        "nome",
        "text_input",
        code={"label": '"Nome <b>"'},
        masterwidget="cols",
        masterwidgetindex=1,
        indent=4,
        condition='x == "a" and y < 2',
        editing=True,
        users_editing_id=me,
    )
    store.widget(
        dashboard,
        "lado",
        "text_input",
        masterwidget="sidebar",
        editing=True,
        users_editing_id=someone,
    )
    store.widget(dashboard, "rotulo", "text_input", code={"title": '"T"'}, masterwidget="sidebar")
    at = editor(store, me, dashboard)

    nome = cells(at, "nome")["Label"]
    assert nome.startswith("!<b>" + "&nbsp;&nbsp;" * 4)
    # Values enter the markup escaped: a condition with quotes keeps its tooltip whole.
    assert '<font color=red title="x == &quot;a&quot; and y &lt; 2">→' in nome
    assert "<font color=red>&quot;Nome &lt;b&gt;&quot;</font></b>" in nome
    assert nome.endswith(" : <font size=2 color=gray>cols[1].nome</font>")
    assert cells(at, "nome")["Condition"] == 'x == "a" and y < 2'

    lado = cells(at, "lado")["Label"]
    assert lado == "!<b><font color=orange>lado</font></b> : <font size=2 color=gray>sidebar</font>"
    rotulo = cells(at, "rotulo")["Label"]
    assert rotulo == "!<b>&quot;T&quot;</font></b> : <font size=2 color=gray>sidebar.rotulo</font>"
    assert cells(at, "cols")["Label"] == "!<b>cols</font></b>"


def test_notes_of_data_options_and_connection(board, grid):
    store, me, dashboard, _ = board
    at = editor(store, me, dashboard)
    assert cells(at, "filtro")["Label"].endswith(" : <font size=2 color=gray> ( lojas )</font>")
    assert cells(at, "grava")["Label"].endswith(" : <font size=2 color=gray> ( erp )</font>")
    assert (
        cells(at, "vendas")["Label"] == "!<b>vendas</font></b>"
    )  # a connection note for Db kinds only
    assert cells(at, "grade")["Label"].endswith(" : <font size=2 color=gray> ( vendas )</font>")


def test_kind_cells_show_code_marks_and_the_kinds_icon(store, grid):
    from utils.pyx._widget_studio import iconstype

    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    store.widget(dashboard, "botao", "button", code={"before": "a = 1", "after": "b = 2"})
    store.widget(dashboard, "linha", "line_chart")
    store.widget(dashboard, "estranho", "header")
    store.widget(dashboard, "selecao", "dataframe", code={"after": None, "select_function": "f()"})
    at = editor(store, me, dashboard)
    code = iconstype["code"]
    assert cells(at, "botao")["TP"] == f"!{code}{iconstype['button']} {code}1"
    assert cells(at, "linha")["TP"] == f"!{iconstype['graph']} 2"
    assert cells(at, "estranho")["TP"] == f"!{iconstype['others']} 3"
    assert cells(at, "selecao")["TP"] == f"!{iconstype['dataframe']} {code}4"


@pytest.mark.parametrize("stored", ["", "not json", "[1, 2]", None])
def test_unreadable_parameters_do_not_take_the_browser_down(store, grid, stored):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    store.insert(
        "dashboard_widget",
        dashboard_id=dashboard,
        name="quebrado",
        type="text_input",
        sequence=1,
        widgetcode=stored,
    )
    store.widget(dashboard, "bom", "text_input", code={"label": '"Bom"'})
    at = editor(store, me, dashboard)
    assert listed(at) == ["quebrado", "bom"]
    assert cells(at, "quebrado")["Label"] == "!<b>quebrado</font></b>"


def selection(at):
    state = at.session_state
    return state["idselecionado"], state["indentselecionado"], state["proxseq"]


def test_the_selection_sets_the_insert_place(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    empty = store.dashboard("Vazio")
    first = store.widget(dashboard, "a", sequence=3)
    chosen = store.widget(dashboard, "b", sequence=7, indent=4)

    grid.chosen = []
    at = editor(store, me, empty)
    assert selection(at) == (0, 0, 1)

    grid.chosen = [first]
    at = editor(store, me, dashboard)
    assert selection(at) == (first, 0, 4)
    grid.chosen = [chosen]
    at.run()
    assert selection(at) == (chosen, 4, 8)
    grid.chosen = []
    at.run()
    assert selection(at) == (0, 0, 8)  # after the last listed widget


def test_multi_selection_leaves_the_selection_alone(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    a = store.widget(dashboard, "a")
    b = store.widget(dashboard, "b")
    grid.chosen = [b]
    at = editor(store, me, dashboard)
    assert selection(at) == (b, 0, 3)
    at.checkbox(key="multiselect_widget").check()
    grid.chosen = [a, b]
    at.run()
    assert selection(at) == (b, 0, 3)


def test_the_browser_reads_again_only_when_asked(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    store.widget(dashboard, "a")
    at = editor(store, me, dashboard)
    store.widget(dashboard, "b")
    at.run()
    assert listed(at) == ["a"]
    at.session_state["force_refresh_widget"] = True
    at.run()
    assert listed(at) == ["a", "b"]
    assert at.session_state["force_refresh_widget"] is False
