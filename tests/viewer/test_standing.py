"""The per-run access check of an open tab: what it takes away, and what it leaves alone."""

from .viewing import markdown, signed, view


def test_a_dashboard_deleted_under_an_open_tab_keeps_the_login(board):
    dashboard = board.dashboard("Restrito", code="st.write('dentro')")
    other = board.dashboard("Outro", code="st.write('no outro')")
    ana = signed(board)
    for granted in (dashboard, other):
        board.grant(granted, ana["id"])
    at = view({"dashboard_id": dashboard}, ana)
    assert "dentro" in markdown(at)
    board.run("delete from dashboard_security where dashboard_id = %s", (dashboard,))
    board.run("delete from dashboard where id = %s", (dashboard,))
    at.run()
    assert "dentro" not in markdown(at) and not at.exception
    # The account is as active as it was: the tab's session is still its login.
    assert at.session_state["user_data"]["id"] == ana["id"]
    at.query_params["dashboard_id"] = str(other)
    at.session_state["first_load"] = True
    at.run()
    assert "no outro" in markdown(at)


# A button whose callback counts its presses in the session.
COUNTER = (
    "def conta():\n"
    "    st.session_state['contagem'] = st.session_state.get('contagem', 0) + 1\n"
    "st.button('Conta', on_click=conta)\n"
    "st.write('contagem ' + str(st.session_state.get('contagem', 0)))"
)
REFUSED = "Ops!!! Sinto muito. Você não tem permissão para acessar esse conteúdo."


def press(at, label):
    next(button for button in at.button if button.label == label).click().run()


def test_a_callback_runs_while_the_grant_holds_and_never_after(board):
    dashboard = board.dashboard("Restrito", code=COUNTER)
    ana = signed(board)
    board.grant(dashboard, ana["id"])
    at = view({"dashboard_id": dashboard}, ana)
    press(at, "Conta")
    assert "contagem 1" in markdown(at) and not at.exception
    board.run("delete from dashboard_security where users_id = %s", (ana["id"],))
    press(at, "Conta")
    assert not at.exception and at.session_state["contagem"] == 1
    assert REFUSED in [title.value for title in at.title] and "contagem" not in markdown(at)
