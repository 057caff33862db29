"""Who enters the editor, which dashboard it edits, and the side bar's settings and split."""

import pytest

from .conftest import button, open_editor, texts

REFUSAL = "Ops! Permission denied"
CHOOSE = ":material/draw: Choose what you want to edit.."
NOT_AVAILABLE = "Este dashboard não está disponível para edição"


@pytest.mark.parametrize("kind", ["user", "developer", "admin", "superadmin"])
def test_only_staff_edit(store, grid, kind):
    me = store.user(f"{kind}@x.com", kind)
    store.dashboard("Vendas")
    at = open_editor(store.session_user(me))
    assert not at.exception
    assert at.session_state["current_dash"] == "Editor"
    if kind == "user":
        assert texts(at.warning) == [REFUSAL]
        assert texts(at.header) == [] and len(at.selectbox) == 0
    else:
        assert texts(at.warning) == []
        assert texts(at.header) == [CHOOSE]


@pytest.mark.parametrize("names", [[], ["#rascunho"]])
def test_nothing_to_edit(store, grid, names):
    me = store.user("ana@x.com")
    for name in names:
        store.dashboard(name)
    at = open_editor(store.session_user(me))
    assert texts(at.error) == ["Não tem dashboards de sua propriedade para edição"]
    assert texts(at.header) == []


def choice(at):
    [box] = [s for s in at.selectbox if s.key == "dashboardideditor"]
    return box


def test_labels_and_order_of_the_choice(store, grid):
    me = store.user("ana@x.com")
    b = store.dashboard("Vendas", group="B")
    a = store.dashboard("Compras", group="A", publicid="C-1")
    store.dashboard("#oculto", group="A")
    at = open_editor(store.session_user(me))
    box = choice(at)
    assert box.options == [f"A - Compras (#{a} C-1)", f"B - Vendas (#{b})"]
    assert box.value is None and box.placeholder == "Select a Dash to edit"


@pytest.mark.parametrize(
    "asked, opens, error",
    [
        ("listed", True, None),
        ("hidden", False, NOT_AVAILABLE),
        ("0", False, NOT_AVAILABLE),
        ("99999", False, NOT_AVAILABLE),
        ("abc", False, NOT_AVAILABLE),
        ("None", False, None),
    ],
)
def test_the_address_names_the_dashboard(store, grid, asked, opens, error):
    me = store.user("ana@x.com")
    listed = store.dashboard("Vendas", group="G")
    hidden = store.dashboard("#oculto")
    wanted = {"listed": str(listed), "hidden": str(hidden)}.get(asked, asked)
    at = open_editor(store.session_user(me), query={"id": wanted})
    assert not at.exception
    assert texts(at.error) == ([error] if error else [])
    if opens:
        assert texts(at.header) == [":material/draw: Editing G - Vendas"]
        assert at.query_params["id"] == str(listed)
    else:
        assert texts(at.header) == [CHOOSE]
        assert at.query_params["id"] == "None"


def test_another_page_preselects_and_the_close_button_returns_to_the_choice(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas", group="G")
    at = open_editor(store.session_user(me), _init_widget_studio_dashboard=dashboard)
    assert texts(at.header) == [":material/draw: Editing G - Vendas"]
    assert at.query_params["id"] == str(dashboard)

    button(at, key="selecionar_dashboard").click().run()
    assert at.query_params["id"] == "None"
    assert at.session_state["dashboardideditor"] is None
    assert at.session_state["_init_widget_studio_dashboard"] == dashboard
    assert texts(at.header) == [CHOOSE]


def test_choosing_in_the_box_opens_the_dashboard(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas", group="G")
    at = open_editor(store.session_user(me))
    choice(at).set_value(dashboard).run()
    assert texts(at.header) == [":material/draw: Editing G - Vendas"]
    assert at.query_params["id"] == str(dashboard)
    assert at.session_state["force_refresh_widget"] is False  # the browser read its rows


def test_pending_edits_are_read_once_until_a_publish(store, grid):
    me = store.user("ana@x.com")
    other = store.user("bia@x.com")
    mine = store.dashboard("Vendas", group="G")
    theirs = store.dashboard("Compras", group="G")
    store.widget(mine, "a", editing=True, users_editing_id=me)
    store.widget(theirs, "b", editing=True, users_editing_id=other)
    at = open_editor(store.session_user(me), query={"id": str(theirs)})
    [pills] = [b for b in at.button_group if b.key == "pills_editing"]
    assert pills.options == ["G-Vendas"]
    assert list(at.session_state["dash_editing"]["id"]) == [mine]

    store.widget(theirs, "c", editing=True, users_editing_id=me)
    at.run()
    assert list(at.session_state["dash_editing"]["id"]) == [mine]
    at.session_state["dash_editing"] = None  # what a publish leaves
    at.run()
    assert sorted(at.session_state["dash_editing"]["id"]) == sorted([mine, theirs])


def test_a_pill_opens_its_dashboard(store, grid):
    me = store.user("ana@x.com")
    shown = store.dashboard("Compras", group="G")
    pending = store.dashboard("Vendas", group="G")
    store.widget(pending, "a", editing=True, users_editing_id=me)
    at = open_editor(store.session_user(me), query={"id": str(shown)})
    [pills] = [b for b in at.button_group if b.key == "pills_editing"]
    pills.set_value(pending).run()
    assert texts(at.header) == [":material/draw: Editing G - Vendas"]
    assert at.session_state["pills_editing"] is None
    assert at.session_state["allWid"] is None


def test_settings_start_from_the_defaults_and_are_kept_per_user(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    at = open_editor(store.session_user(me), query={"id": str(dashboard)})
    height = at.number_input(key="height_of_grid")
    assert (height.value, at.number_input(key="font_size_editor").value) == (300, 14)
    assert at.checkbox(key="editor_wrap").value is False
    assert at.checkbox(key="toggle_barra_lateral").value is False
    assert at.checkbox(key="multiselect_widget").value is False
    assert at.slider(key="editor_slider_position").value == 30

    height.set_value(350).run()
    at.checkbox(key="editor_wrap").check().run()
    at.slider(key="editor_slider_position").set_value(45).run()
    stored = {
        row["key"]: row["value"]
        for row in store.rows("select key, value from param where key like 'sys_editor_%%'")
    }
    assert stored == {
        f"sys_editor_grid_height_{me}": "350",
        f"sys_editor_wrap_{me}": "True",
        f"sys_editor_slider_position_{me}": "45",
    }
    again = open_editor(store.session_user(me), query={"id": str(dashboard)})
    assert again.number_input(key="height_of_grid").value == 350
    assert again.checkbox(key="editor_wrap").value is True
    assert again.slider(key="editor_slider_position").value == 45


def weights(at):
    """The work area's and the filter row's column weights (the rows after the title row)."""
    values = [column.weight for column in at.columns]
    return values[7:10]


@pytest.mark.parametrize(
    "position, help, multiple, filter_row",
    [
        (30, False, False, [0.26, 0.04, 0.7]),
        (45, False, False, [0.41, 0.04, 0.55]),
        (45, True, False, [0.3, 0.04, 0.66]),
        (45, False, True, [0.3, 0.04, 0.66]),
        # Positions whose exact weights would be zero or less keep a small positive one.
        (3, False, False, [0.01, 0.04, 0.97]),
        (100, False, False, [0.96, 0.04, 0.01]),
    ],
)
def test_the_slider_splits_the_page(store, grid, position, help, multiple, filter_row):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    store.rows(
        "insert into param (key, value) values (%s, %s)",
        (f"sys_editor_slider_position_{me}", str(position)),
    )
    at = open_editor(
        store.session_user(me),
        query={"id": str(dashboard)},
        form_widget_exibir_barra_lateral=help,
        multiselect_widget=multiple,
    )
    assert not at.exception
    # st.columns gives the weights as shares of their sum.
    assert weights(at) == pytest.approx([w / sum(filter_row) for w in filter_row])


def test_switching_multi_selection_empties_the_copy_list(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    at = open_editor(store.session_user(me), query={"id": str(dashboard)}, widget_copy_id=[1, 2])
    at.checkbox(key="multiselect_widget").check().run()
    assert at.session_state["widget_copy_id"] == []


def test_the_forms_widget_list_is_read_again_for_another_dashboard(store, grid):
    me = store.user("ana@x.com")
    first = store.dashboard("Vendas")
    second = store.dashboard("Compras")
    grid.chosen = []
    at = open_editor(store.session_user(me), query={"id": str(first)})
    at.session_state["allWid"] = "the widgets of Vendas"
    at.run()
    assert at.session_state["allWid"] == "the widgets of Vendas"
    # Another page leaves the dashboard to open and switches to the editor.
    at.query_params["id"] = str(second)
    at.run()
    assert at.session_state["allWid"] is None


@pytest.mark.parametrize(
    "key, stored, shown",
    [
        ("height_of_grid", str(2**60), 300),
        ("height_of_grid", str(-(2**60)), 300),
        ("font_size_editor", str(2**60), 14),
        ("height_of_grid", str(2**53 - 1), 2**53 - 1),
    ],
)
def test_a_stored_setting_beyond_what_its_input_holds_opens_the_editor(
    store, grid, key, stored, shown
):
    # The settings are plain parameters, which an administrator may write by other ways.
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    store.widget(dashboard, "w1")
    parameter = {"height_of_grid": "grid_height", "font_size_editor": "font_size"}[key]
    store.rows(
        "insert into param (key, value) values (%s, %s) on conflict (key) do update "
        "set value = excluded.value",
        (f"sys_editor_{parameter}_{me}", stored),
    )
    at = open_editor(store.session_user(me), query={"id": str(dashboard)})
    assert not at.exception, at.exception
    assert at.number_input(key=key).value == shown
