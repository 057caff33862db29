"""Check, test run, publish and source view of the generated dashboard source."""

import pytest

from .conftest import button, open_editor, texts


@pytest.fixture
def dashboards(store):
    me = store.user("ana@x.com")
    good = store.dashboard("Bom", group="G")
    broken = store.dashboard("Quebrado", group="G")
    other = store.dashboard("Outro", group="G")
    store.widget(
        good, "calculo", "python", code={"code": "total = 1 + 2"}, editing=True, users_editing_id=me
    )
    store.widget(
        broken,
        "calculo",
        "python",
        code={"code": "total = (1 +"},
        editing=True,
        users_editing_id=me,
    )
    store.widget(other, "x", "python", code={"code": "x = 1"}, editing=True, users_editing_id=me)
    return store, me, {"good": good, "broken": broken, "other": other}


def editor(store, me, dashboard):
    return open_editor(store.session_user(me), query={"id": str(dashboard)})


def stored(store, dashboard):
    return {
        "code": store.value("select dashboardcode from dashboard where id = %s", (dashboard,)),
        "points": store.value(
            "select count(*) from dashboard_savepoints where dashboard_id = %s", (dashboard,)
        ),
        "editing": [row[0] for row in store.widgets(dashboard, "editing")],
    }


def syntax_dialog(at):
    """The error box of the dialog "Erro": the syntax error's argument tuple."""
    [box] = at.error
    return box.value


def test_check(dashboards, grid):
    store, me, ids = dashboards
    at = editor(store, me, ids["good"])
    button(at, key="salvar_codigovalidachecheca").click().run()
    assert texts(at.toast) == ["Syntax OK"] and texts(at.error) == []

    at = editor(store, me, ids["broken"])
    button(at, key="salvar_codigovalidachecheca").click().run()
    assert not at.exception
    assert "'<string>'" in syntax_dialog(at) and texts(at.toast) == []
    assert stored(store, ids["broken"]) == {"code": None, "points": 0, "editing": [True]}


def test_publish_stores_the_code_with_a_save_point_and_clears_the_marks(dashboards, grid):
    store, me, ids = dashboards
    at = editor(store, me, ids["good"])
    assert sorted(at.session_state["dash_editing"]["id"]) == sorted(ids.values())
    button(at, key="salvar_codigo").click().run()
    assert not at.exception
    assert "Salvo" in texts(at.toast)
    after = stored(store, ids["good"])
    assert after["code"].startswith("{CRYPT3}|") and after["points"] == 1
    assert after["editing"] == [False]
    assert stored(store, ids["other"])["editing"] == [True]
    # The pending-edits list was read again: the published dashboard left it.
    assert sorted(at.session_state["dash_editing"]["id"]) == sorted([ids["broken"], ids["other"]])


def test_a_broken_dashboard_is_neither_published_nor_test_run(dashboards, grid):
    store, me, ids = dashboards
    at = editor(store, me, ids["broken"])
    button(at, key="salvar_codigo").click().run()
    assert not at.exception
    assert "'<string>'" in syntax_dialog(at)
    assert stored(store, ids["broken"]) == {"code": None, "points": 0, "editing": [True]}

    at = editor(store, me, ids["broken"])
    button(at, key="btn_test").click().run()
    assert "'<string>'" in syntax_dialog(at)
    assert "run_test_mode" not in at.session_state


def test_the_test_run_opens_the_viewer_in_test_mode(dashboards, grid):
    store, me, ids = dashboards
    at = editor(store, me, ids["good"])
    button(at, key="btn_test").click().run()
    assert at.session_state["run_test_mode"] is True
    assert at.session_state["boardcodegen"] == ids["good"]
    assert at.session_state["boardcodegen_params"] == {"run_test_mode": "true"}
    assert "_dash_permissions" in at.session_state


@pytest.fixture(params=["", "qorva", "/painel/dois/"], ids=["no base path", "qorva", "two levels"])
def base_path(request):
    """The server's base path as `server.baseUrlPath` holds it; gives the links' prefix."""
    from streamlit import config

    before = config.get_option("server.baseUrlPath")
    config.set_option("server.baseUrlPath", request.param)
    yield "/" + request.param.strip("/") if request.param else ""
    config.set_option("server.baseUrlPath", before)


def test_the_new_tab_links_and_the_source_view(dashboards, grid, base_path):
    store, me, ids = dashboards
    at = editor(store, me, ids["broken"])
    links = {b.proto.help: b.proto.url for b in at.get("link_button")}
    assert links["Test dashboard in new window"] == (
        f"{base_path}/dash?dashboard_id={ids['broken']}&run_test_mode=True"
    )
    assert links["Nova janela"] == f"{base_path}/widget_studio"

    button(at, help="View python code").click().run()
    [code] = [c for c in at.code if "total = (1 +" in c.value]
    assert code.proto.show_line_numbers
    [close] = [b for b in at.button if b.label == ":material/close:" and b.key is None]
    close.click().run()
    assert [c for c in at.code if "total = (1 +" in c.value] == []


def test_a_callback_the_control_cannot_call_is_not_published(store, grid):
    # The control calls its callback without arguments: a parameter without a default would
    # publish and fail only when the button is pressed.
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Botão", group="G")
    code = {"label": '"Ir"', "on_click": "def", "after": "x = a", "args": "a", "kwargs": "b=1"}
    store.widget(dashboard, "b1", "button", code=code, editing=True, users_editing_id=me)
    at = editor(store, me, dashboard)
    button(at, key="salvar_codigo").click().run()
    # A refusal of the generator: the page shows it, naming the widget.
    [shown] = at.exception
    assert shown.message.startswith(
        "Widget 'b1' (button): the callback's parameter 'a' has no default"
    )
    assert stored(store, dashboard) == {"code": None, "points": 0, "editing": [True]}
