"""The per-run access check of an open tab: what it takes away, and what it leaves alone."""

import pytest

from .viewing import markdown, signed, texts, view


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


# What the revocation leaves on the tab's next run: the refusal, or the login form.
REVOKED = {
    "grant": ("delete from dashboard_security where users_id = %s", "Ops!!! Sinto muito"),
    "deactivation": ("update users set active = false where id = %s", "Identificação"),
}


@pytest.mark.parametrize("revocation", REVOKED)
def test_a_revoked_tab_runs_no_callback(board, tmp_path, revocation):
    trace = tmp_path / "trace"
    press = (
        f"st.button('Marcar', key='marcar', on_click=lambda: open({str(trace)!r}, 'a').write('x'))"
    )
    dashboard = board.dashboard("Restrito", code=f"{press}\nst.write('dentro')")
    ana = signed(board)
    board.grant(dashboard, ana["id"])
    at = view({"dashboard_id": dashboard}, ana)
    at.button(key="marcar").click().run()
    assert trace.exists() and "dentro" in markdown(at)
    trace.unlink()

    statement, shown = REVOKED[revocation]
    board.run(statement, (ana["id"],))
    at.button(key="marcar").click().run()
    assert not trace.exists()
    assert "dentro" not in markdown(at) and not at.exception
    drawn = texts(at.title) + [box.label for box in at.text_input]
    assert any(shown in text for text in drawn), drawn


def test_a_dialog_dashboard_revoked_under_an_open_tab_runs_no_callback(board, tmp_path):
    trace = tmp_path / "trace"
    press = (
        f"st.button('Marcar', key='marcar', on_click=lambda: open({str(trace)!r}, 'a').write('x'))"
    )
    inner = board.dashboard("Dentro", code=f"{press}\nst.write('no diálogo')")
    outer = board.dashboard(
        "Fora", code=f"openDialogDash({inner}, {{}}, True, 'ignore', False)\nst.write('fora')"
    )
    ana = signed(board)
    for granted in (outer, inner):
        board.grant(granted, ana["id"])
    at = view({"dashboard_id": outer}, ana)
    at.button(key="marcar").click().run()
    assert trace.exists() and "no diálogo" in markdown(at)
    trace.unlink()

    # Only the dialog's dashboard is taken away: the page around it stays.
    board.run("delete from dashboard_security where dashboard_id = %s", (inner,))
    at.button(key="marcar").click().run()
    assert not trace.exists() and not at.exception
    assert "fora" in markdown(at) and "no diálogo" not in markdown(at)


@pytest.mark.parametrize(
    ("setting", "prefix"),
    [
        ("", ""),
        ("/", ""),
        ("qorva", "/qorva"),
        ("qorva/", "/qorva"),
        ("/a/b/", "/a/b"),
        ("painél", "/painél"),
    ],
)
def test_the_new_window_link_stays_below_the_base_path(board, setting, prefix):
    from streamlit import config

    dashboard = board.dashboard("Painel", code="st.write('dentro')")
    ana = signed(board)
    board.grant(dashboard, ana["id"])
    before = config.get_option("server.baseUrlPath")
    config.set_option("server.baseUrlPath", setting)
    try:
        at = view({"dashboard_id": dashboard}, ana)
    finally:
        config.set_option("server.baseUrlPath", before)
    assert {b.proto.help: b.proto.url for b in at.get("link_button")}["Nova janela"] == (
        f"{prefix}/welcome"
    )


def test_a_demoted_administrator_loses_the_staff_powers_of_an_open_tab(board):
    dashboard = board.dashboard("Restrito", code=None)
    board.widgets(
        dashboard, [{"name": "oi", "type": "markdown", "widgetcode": {"body": "'fresco'"}}]
    )
    chief = signed(board, "admin")
    board.grant(dashboard, chief["id"])
    at = view({"dashboard_id": dashboard}, chief, run_test_mode=True)
    assert "fresco" in markdown(at)
    assert [b for b in at.sidebar.button if b.help == "Editor"]

    board.run("update users set type = 'user' where id = %s", (chief["id"],))
    at.run()  # the tab's next interaction
    assert at.session_state["user_data"]["type"] == "user"
    assert "fresco" not in markdown(at)
    assert texts(at.error) == ["User is not a admin or superadmin to run in test mode"]
    at.run()
    assert not [b for b in at.sidebar.button if b.help == "Editor"]

    # Promoted back, the same tab has them again on its next run.
    board.run("update users set type = 'admin' where id = %s", (chief["id"],))
    at.run()
    assert [b for b in at.sidebar.button if b.help == "Editor"]
