"""The side bar: its toolbar, the chat button's condition, the favourite and the switcher."""

import pytest

from .viewing import markdown, signed, view


def toolbar(at) -> list[str]:
    """What each toolbar column holds: a button's help text, "link" or "opções"."""

    def rows(block):
        for child in getattr(block, "children", {}).values():
            if type(child).__name__ == "Column":
                yield block
                return
            yield from rows(child)

    row = next(rows(at.sidebar))
    shown = []
    for column in row.children.values():
        element = column.children[0]
        kind = type(element).__name__
        shown.append(
            element.help if kind == "Button" else {"LinkButton": "link"}.get(kind, "opções")
        )
    return shown


def protected(board, user, name="Painel", code="st.write('painel')", **more):
    dashboard = board.dashboard(name, code=code, **more)
    board.grant(dashboard, user["id"])
    return dashboard


COMMON = ["Menu", "link", "Atualizar a tela", "Configurar colunas", "Exportar dados"]


@pytest.mark.parametrize(
    "type, chat, columns",
    [
        ("user", False, [*COMMON, "opções"]),
        ("user", True, [*COMMON, "Chat com IA", "opções"]),
        ("developer", False, [*COMMON, "Editor", "opções"]),
        ("admin", True, [*COMMON, "Chat com IA", "Editor", "opções"]),
    ],
)
def test_the_toolbar_columns(board, type, chat, columns):
    user = signed(board, type)
    if chat:
        board.setting("sys_ollama_host", "http://127.0.0.1:1/api/generate")
        board.setting("sys_users_ia", f"{user['id']}")
    at = view({"dashboard_id": protected(board, user)}, user)
    assert toolbar(at) == columns and not at.error


@pytest.mark.parametrize(
    "settings, chat",
    [
        ({"sys_ollama_host": "http://ia/api/generate", "sys_users_ia": "3, {me}"}, True),
        ({"sys_OPENAI_API_KEY": "sk-1", "sys_users_ia": "{me}"}, True),
        ({"sys_GEMINI_API_KEY": "g-1", "sys_users_ia": "{me}"}, True),
        ({"sys_GEMINI_API_KEY": "g-1", "sys_users_ia": "x, , {me}"}, True),  # bad pieces skipped
        ({"sys_GEMINI_API_KEY": "g-1", "sys_users_ia": ""}, False),
        ({"sys_users_ia": "{me}"}, False),
    ],
)
def test_who_gets_the_chat_button(board, settings, chat):
    user = signed(board)
    for key, value in settings.items():
        board.setting(key, value.format(me=user["id"]))
    at = view({"dashboard_id": protected(board, user)}, user)
    assert ("Chat com IA" in toolbar(at)) is chat and not at.error


def test_the_page_values_carry_no_key(board):
    user = signed(board)
    board.setting("sys_OPENAI_API_KEY", "sk-segredo")
    board.setting("sys_init_login", "pass")  # the run's values join the namespace
    at = view({"dashboard_id": protected(board, user)}, user)
    shown = at.session_state["contextoglobal"]["ollama_api_url"]
    assert shown and "sk-segredo" not in shown


def test_who_gets_the_side_bar(board):
    public = board.dashboard("Aberto", code="st.write('x')", public=True)
    assert not view({"dashboard_id": public}).sidebar.children
    user = signed(board)
    with_login = view({"dashboard_id": public}, user)
    assert toolbar(with_login) and not with_login.sidebar.selectbox
    at = view({"dashboard_id": protected(board, user)}, user)
    assert [s.label for s in at.sidebar.selectbox] == ["Dash"]


def test_the_rule_and_the_toolbar_style_go_as_one_element(board):
    """Each rerun sends the side bar again, so its rule carries the toolbar's style sheet."""
    user = signed(board)
    at = view({"dashboard_id": protected(board, user)}, user)
    styled = [html.value for html in at.get("html") if "dash_toolbar" in html.value]
    assert len(styled) == 1 and styled[0].startswith("<hr><style>")
    assert [html.value for html in at.sidebar.get("html")] == styled


def test_the_favourite_follows_the_store_and_the_dashboard(board):
    user = signed(board)
    first = protected(board, user, "Primeiro")
    second = protected(board, user, "Segundo")
    board.setting(f"user_fav_{user['id']}_{first}", "1")
    at = view({"dashboard_id": first}, user)
    [toggle] = [t for t in at.sidebar.toggle if t.key == "favorito"]
    assert toggle.value is True
    toggle.set_value(False).run()
    assert board.setting_of(f"user_fav_{user['id']}_{first}") == "0"
    [toggle] = [t for t in at.sidebar.toggle if t.key == "favorito"]
    toggle.set_value(True).run()
    assert board.setting_of(f"user_fav_{user['id']}_{first}") == "1"
    # Another dashboard in the same session: its own flag, not the toggle's last value.
    at.session_state["boardcodegen"] = second
    at.session_state["boardcodegen_params"] = {}
    at.run()
    [toggle] = [t for t in at.sidebar.toggle if t.key == "favorito"]
    assert toggle.value is False


def test_the_switcher_opens_a_primary_dashboard(board):
    user = signed(board)
    shown = protected(board, user, "Atual", group="Vendas")
    main = protected(board, user, "Principal", group="Vendas")
    protected(board, user, "Secundário", group="Vendas")
    board.run("update dashboard set primarydash = true where id = %s", (main,))
    at = view({"dashboard_id": shown, "log": ""}, user)
    [switcher] = at.sidebar.selectbox
    assert switcher.options == ["Vendas - Principal"]
    switcher.select(main).run()
    assert at.session_state["boardcodegen"] == main
    assert at.session_state["boardcodegen_params"] == {}
    assert at.session_state["dashboardselector"] is None
    assert at.query_params["dashboard_id"] == str(main)  # rewritten for the new dashboard
    assert "log" not in at.query_params
    assert at.session_state["current_dash"]["name"] == "Principal"


@pytest.mark.parametrize("mode, icon", [(None, ":material/draw:"), (True, ":material/undo:")])
def test_the_editor_button(board, mode, icon):
    user = signed(board, "admin")
    state = {} if mode is None else {"run_test_mode": mode}
    at = view({"dashboard_id": protected(board, user)}, user, **state)
    [editor] = [b for b in at.sidebar.button if b.help == "Editor"]
    assert editor.label == icon


def test_refresh_starts_afresh(board):
    user = signed(board)
    at = view({"dashboard_id": protected(board, user)}, user, sst_vendas="guardado")
    assert at.session_state["first_load"] is False
    [refresh] = [b for b in at.sidebar.button if b.help == "Atualizar a tela"]
    refresh.click().run()
    assert "sst_vendas" not in at.session_state
    assert at.session_state["first_load"] is False  # the run after the refresh cleared it again


def test_the_column_set_up_button_opens_its_dialog_instead_of_the_dashboard(board):
    user = signed(board)
    at = view({"dashboard_id": protected(board, user)}, user)
    [button] = [b for b in at.sidebar.button if b.help == "Configurar colunas"]
    button.click().run()
    assert "painel" not in markdown(at) and not at.exception
    # The dashboard drew no grid: the dialog still has its way out.
    assert [b.key for b in at.button if b.key and b.key.startswith("btn_columns_def")] == [
        "btn_columns_def_close"
    ]
