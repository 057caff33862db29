"""What the editor's buttons change: paste, bulk delete, indent and sequence moves."""

import pytest

from .conftest import button, listed, open_editor


def editor(store, me, dashboard, **state):
    return open_editor(store.session_user(me), query={"id": str(dashboard)}, **state)


def letters(store, dashboard, names="ABCDEF", kinds=None):
    kinds = kinds or {}
    return {
        name: store.widget(
            dashboard,
            name,
            kinds.get(name, ("text_input", 0))[0],
            indent=kinds.get(name, ("", 0))[1],
        )
        for name in names
    }


def order(store, dashboard):
    rows = store.widgets(dashboard)
    assert [sequence for _, sequence in rows] == list(range(1, len(rows) + 1))
    return "".join(name for name, _ in rows)


def move(at, grid, widget, target):
    grid.chosen = [widget]
    at.run()
    button(at, ":material/format_list_numbered:").click().run()
    at.number_input(key=f"novasequencia_{widget}").set_value(target).run()
    button(at, ":material/save:").click().run()
    assert not at.exception


@pytest.mark.parametrize(
    "moved, target, result",
    [
        ("B", 5, "ACDEBF"),
        ("E", 2, "AEBCDF"),
        ("D", 0, "DABCEF"),
        ("C", 99, "ABDEFC"),
        ("C", 3, "ABCDEF"),
    ],
)
def test_moving_a_widget(store, grid, moved, target, result):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    ids = letters(store, dashboard)
    at = editor(store, me, dashboard)
    move(at, grid, ids[moved], target)
    assert order(store, dashboard) == result
    assert at.session_state["force_refresh_widget"] is False
    assert "".join(listed(at)) == result  # the browser read the rows again


BLOCK = {"B": ("def", 0), "C": ("text_input", 4), "D": ("text_input", 4)}


@pytest.mark.parametrize(
    "target, result, kept",
    [
        (3, "AEBCDF", 5),  # into its own body: after the widget that follows the body
        (4, "AEBCDF", 5),
        (5, "AEBCDF", 5),
        (6, "AEFBCD", 6),  # past two widgets: the others keep their order
        (1, "BCDAEF", 1),
        (99, "AEFBCD", 99),
    ],
)
def test_moving_a_block_widget_takes_its_body(store, grid, target, result, kept):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    ids = letters(store, dashboard, kinds=BLOCK)
    at = editor(store, me, dashboard)
    move(at, grid, ids["B"], target)
    assert order(store, dashboard) == result
    assert at.session_state["novasequencia"] == kept
    assert store.widgets(dashboard, "name", "indent") == [
        (name, 4 if name in "CD" else 0) for name in result
    ]


def test_a_block_widget_with_an_empty_body_moved_past_two_keeps_the_others_in_order(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    ids = letters(store, dashboard, kinds={"B": ("python", 0)})
    at = editor(store, me, dashboard)
    move(at, grid, ids["B"], 4)
    assert order(store, dashboard) == "ACDBEF"


@pytest.mark.parametrize(
    "chosen, press, indents",
    [
        # A block widget takes its body along; the next widget indented no deeper stays.
        ("B", ":material/keyboard_tab:", {"B": 8, "C": 12, "D": 16, "E": 4}),
        ("B", ":material/keyboard_tab_rtl:", {"B": 0, "C": 4, "D": 8, "E": 4}),
        # Any other kind moves alone.
        ("C", ":material/keyboard_tab:", {"B": 4, "C": 12, "D": 12, "E": 4}),
    ],
)
def test_indent_steps(store, grid, chosen, press, indents):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    kinds = {"A": ("text_input", 0), "B": ("def", 4), "C": ("text_input", 8)}
    kinds |= {"D": ("text_input", 12), "E": ("text_input", 4)}
    ids = letters(store, dashboard, "ABCDE", kinds)
    grid.chosen = [ids[chosen]]
    at = editor(store, me, dashboard)
    button(at, press).click().run()
    assert not at.exception
    assert dict(store.widgets(dashboard, "name", "indent")) == {"A": 0, **indents}


def test_the_outdent_button_is_off_at_indent_zero(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    ids = letters(store, dashboard, "AB")
    grid.chosen = [ids["A"]]
    at = editor(store, me, dashboard)
    assert button(at, ":material/keyboard_tab_rtl:").disabled
    button(at, ":material/keyboard_tab:").click().run()
    assert button(at, ":material/keyboard_tab_rtl:").disabled is False
    button(at, ":material/keyboard_tab:").click().run()  # seeded again from the stored indent
    assert dict(store.widgets(dashboard, "name", "indent"))["A"] == 8


def multi(at, grid, ids):
    at.checkbox(key="multiselect_widget").check()
    grid.chosen = ids
    at.run()


def test_copy_and_paste_between_dashboards(store, grid):
    me = store.user("ana@x.com")
    source = store.dashboard("Origem")
    target = store.dashboard("Destino")
    copied = letters(store, source, "ABC")
    store.widget(source, "cols", "columns")
    store.widget(source, "filho", "text_input", masterwidget="cols", masterwidgetindex=0)
    letters(store, target, "XYZ")
    anchor = store.rows("select id from dashboard_widget where name = 'X'")[0]["id"]

    at = editor(store, me, source)
    multi(at, grid, [copied["C"], copied["A"]])
    assert [b.help for b in at.button if b.label == ":material/content_paste:"] == []
    button(at, ":material/content_copy:", help="Copy").click().run()
    assert at.session_state["widget_copy_id"] == [copied["C"], copied["A"]]

    at.query_params["id"] = str(target)  # as the side bar's choice leaves it
    at.session_state["force_refresh_widget"] = True
    grid.chosen = [anchor]
    at.run()
    button(at, ":material/content_paste:").click().run()
    assert not at.exception
    assert order(store, target) == "XACYZ"
    pasted = store.rows(
        "select editing, users_editing_id, date_last_edit from dashboard_widget "
        "where dashboard_id = %s and name in ('A', 'C')",
        (target,),
    )
    assert all(row["editing"] and row["users_editing_id"] == me for row in pasted)
    assert all(row["date_last_edit"] is not None for row in pasted)
    assert order(store, source) == "ABCcolsfilho"
    assert at.session_state["allWid"] is None

    grid.chosen = []  # no anchor: after the last widget
    at.run()
    button(at, ":material/content_paste:").click().run()
    assert order(store, target) == "XACYZAC"


def test_a_paste_anchor_of_another_dashboard_counts_as_none(store, grid):
    me = store.user("ana@x.com")
    here = store.dashboard("Aqui")
    there = store.dashboard("La")
    letters(store, here, "XY")
    far = letters(store, there, "AB")
    at = editor(store, me, here, pesquisarwidget="*")
    multi(at, grid, [far["B"]])  # a row of another dashboard, as a "*" search lists it
    at.session_state["widget_copy_id"] = [far["A"]]
    at.run()
    button(at, ":material/content_paste:").click().run()
    assert order(store, here) == "XYA"
    assert order(store, there) == "AB"


def test_bulk_delete_detaches_the_children_of_deleted_containers(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    first = store.widget(dashboard, "A")
    cols = store.widget(dashboard, "cols", "columns")
    store.widget(dashboard, "filho", "text_input", masterwidget="cols", masterwidgetindex=1)
    tabs = store.widget(dashboard, "abas", "tabs")
    store.widget(dashboard, "abas", "tabs")  # a copy keeps the name: its children stay
    store.widget(dashboard, "aba", "text_input", masterwidget="abas", masterwidgetindex=0)

    grid.chosen = [first]
    at = editor(store, me, dashboard)  # a widget selected once: the delete button shows
    multi(at, grid, [cols, tabs])
    button(at, ":material/delete:").click().run()
    assert not at.exception
    rows = store.widgets(dashboard, "name", "masterwidget", "masterwidgetindex", "sequence")
    assert rows == [
        ("A", None, None, 1),
        ("filho", None, None, 3),  # the gaps stay
        ("abas", None, None, 5),
        ("aba", "abas", 0, 6),
    ]
    assert at.session_state["allWid"] is None
    assert listed(at) == ["A", "filho", "abas", "aba"]


def test_no_delete_button_before_a_widget_was_selected(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    ids = letters(store, dashboard, "AB")
    grid.chosen = []
    at = editor(store, me, dashboard, multiselect_widget=True)
    multi(at, grid, [ids["A"], ids["B"]])
    assert [b for b in at.button if b.help == "Delete selected control"] == []
    assert [b for b in at.button if b.help == "Add new control"] == []


def test_a_widget_listed_from_another_dashboard_moves_in_its_own(store, grid):
    me = store.user("ana@x.com")
    here = store.dashboard("Aqui")
    there = store.dashboard("La")
    letters(store, here, "XYZ")
    far = letters(store, there, "ABC")
    at = editor(store, me, here, pesquisarwidget="*")
    move(at, grid, far["A"], 3)
    assert order(store, there) == "BCA"
    assert order(store, here) == "XYZ"
    grid.chosen = [far["B"]]
    at.run()
    button(at, ":material/keyboard_tab:").click().run()
    assert store.widgets(there, "name", "indent")[0] == ("B", 4)
    assert {indent for _, indent in store.widgets(here, "name", "indent")} == {0}
