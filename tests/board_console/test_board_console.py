"""The dashboard list: who enters, the unpublished mark, grants, the way into the editor and
compiling one or every dashboard."""

import pytest

from .conftest import button, open_page, texts

PAGE = "pages/board_console.py"
DASHBOARDS = "_df_utils.library.crud_dashboard"
REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


def listing(store, me, **state):
    return open_page(PAGE, store.session_user(me), **state)


@pytest.mark.parametrize("kind", ["user", "developer", "admin", "superadmin"])
def test_only_staff_enter(store, grid, kind):
    me = store.user(f"{kind}@x.com", kind)
    at = listing(store, me)
    assert not at.exception
    assert at.session_state["current_dash"] == "Dashboards"
    if kind == "user":
        assert texts(at.warning) == [REFUSAL] and texts(at.header) == []
    else:
        assert texts(at.header) == ["Dashboards"]
        assert [t.label for t in at.tabs] == ["Principal", "Usuários", "Grupos"]


def test_the_list_marks_unpublished_edits(store, grid):
    me = store.user("ana@x.com")
    other = store.user("bia@x.com")
    mine = store.dashboard("Meu <b>", group="A")
    theirs = store.dashboard("Deles", group="A")
    clean = store.dashboard("Limpo", group="B")
    store.widget(mine, "a", editing=True, users_editing_id=me)
    store.widget(theirs, "b", editing=True, users_editing_id=other)
    store.widget(clean, "c", editing=False, users_editing_id=me)
    at = listing(store, me)
    frame = at.session_state[DASHBOARDS]
    assert list(frame.columns) == [
        "Nome",
        "Grupo",
        "Descrição",
        "Principal",
        "Público",
        "Public ID",
        "id",
    ]
    assert list(frame["Nome"]) == [
        "!<font color=orange><b>Deles</b></font>",
        "!<font color=red><b>Meu &lt;b&gt;</b></font>",
        "Limpo",
    ]


def test_the_record_form_offers_the_dashboard_fields(store, grid):
    me = store.user("ana@x.com")
    at = listing(store, me)
    button(at, key=f"{DASHBOARDS}_btn_new_").click().run()
    labels = {e.label for e in [*at.text_input, *at.checkbox, *at.toggle]}
    assert {"Grupo", "Nome", "Descrição", "Public ID", "Principal", "Público"} <= labels


def test_grants_to_users_and_groups_are_whole_lists(store, grid, groups):
    me = store.user("ana@x.com", fullname="Ana")
    bia = store.user("bia@x.com", fullname="Bia")
    team = groups("Vendas", bia)
    dashboard = store.dashboard("Vendas")
    grid.chosen = [dashboard]
    at = listing(store, me)
    at.multiselect(key=f"multi_dashboardusers{dashboard}").select(bia)
    at.multiselect(key=f"multi_dashboardgroups{dashboard}").select(team)
    button(at, key="btn_SalvarUsuariosDashboard").click().run()
    button(at, key="btn_SalvarGruposDashboard").click().run()
    assert not at.exception
    rows = store.rows(
        "select users_id, usersgroups_id from dashboard_security where dashboard_id = %s "
        "order by users_id nulls last",
        (dashboard,),
    )
    assert rows == [
        {"users_id": bia, "usersgroups_id": None},
        {"users_id": None, "usersgroups_id": team},
    ]

    at.multiselect(key=f"multi_dashboardusers{dashboard}").unselect(bia)
    button(at, key="btn_SalvarUsuariosDashboard").click().run()
    rows = store.rows(
        "select users_id, usersgroups_id from dashboard_security where dashboard_id = %s",
        (dashboard,),
    )
    assert rows == [{"users_id": None, "usersgroups_id": team}]


def test_the_selected_dashboard_opens_in_the_editor(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas", group="G")
    store.widget(dashboard, "a")
    # Only the list's grid reports the choice: the editor's grid of widgets, drawn in the same
    # run, has not reported yet (its first widget may have the dashboard's id).
    grid.selected = lambda frame: [dashboard] if "Grupo" in frame.columns else None
    at = listing(store, me, dashboardideditor=None)
    button(at, key="btn_open_editor").click().run()
    assert not at.exception
    assert texts(at.header) == [":material/draw: Editing G - Vendas"]
    assert at.query_params["id"] == str(dashboard)
    assert at.session_state["allWid"] is None


def stored(store, dashboard):
    return store.rows(
        "select d.dashboardcode, (select count(*) from dashboard_savepoints s where s.dashboard_id = d.id) as points, "
        "(select bool_or(editing) from dashboard_widget w where w.dashboard_id = d.id) as editing "
        "from dashboard d where d.id = %s",
        (dashboard,),
    )[0]


def test_compiling_every_dashboard_goes_on_after_a_failure(store, grid):
    me = store.user("ana@x.com")
    good = store.dashboard("Bom", group="A")
    broken = store.dashboard("Quebrado", group="A")
    delivered = store.dashboard("Pacote", group="B", dashboardcode="{CRYPT3}|entregue")
    hidden = store.dashboard("#oculto", group="B")
    store.widget(good, "x", "python", code={"code": "x = 1"}, editing=True, users_editing_id=me)
    store.widget(
        broken, "x", "python", code={"code": "x = (1 +"}, editing=True, users_editing_id=me
    )
    store.widget(hidden, "x", "python", code={"code": "x = 1"})
    at = listing(store, me)
    button(at, key="btn_compile_all").click().run()
    assert not at.exception
    [failure] = texts(at.error)
    assert failure.startswith(f"A - Quebrado (#{broken}): SyntaxError")
    assert texts(at.success) == ["1 dashboard(s) compilado(s)."]
    assert texts(at.info) == ["1 dashboard(s) sem widgets mantêm o código instalado."]
    assert stored(store, good)["points"] == 1 and stored(store, good)["editing"] is False
    assert stored(store, good)["dashboardcode"].startswith("{CRYPT3}|")
    assert stored(store, broken) == {"dashboardcode": None, "points": 0, "editing": True}
    assert stored(store, delivered)["dashboardcode"] == "{CRYPT3}|entregue"
    assert stored(store, hidden)["points"] == 0


def test_compiling_the_selected_dashboard(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Bom")
    store.widget(
        dashboard, "x", "python", code={"code": "x = 1"}, editing=True, users_editing_id=me
    )
    grid.chosen = [dashboard]
    at = listing(store, me)
    button(at, key="btn_compile_dashboard").click().run()
    assert texts(at.success) == ["1 dashboard(s) compilado(s)."]
    assert stored(store, dashboard)["points"] == 1 and stored(store, dashboard)["editing"] is False


def test_the_download_is_offered_for_a_dashboard_with_a_public_id(store, grid):
    me = store.user("ana@x.com")
    named = store.dashboard("Vendas", publicid="VENDAS")
    anonymous = store.dashboard("Outro")
    grid.chosen = [anonymous]
    at = listing(store, me)
    assert [d for d in at.get("download_button")] == []
    grid.chosen = [named]
    at.run()
    [download] = at.get("download_button")
    assert download.proto.label == ":material/download:"
