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
