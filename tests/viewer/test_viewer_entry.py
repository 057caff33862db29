"""Which dashboard a request opens, and who may see it."""

import pytest

from .viewing import markdown, signed, texts, view

SHOWS_PARAMETERS = "st.write('parâmetros: ' + str(sorted(st.session_state.myparameters.items())))"


def test_a_public_dashboard_opens_by_id_and_public_id_without_a_login(board):
    dashboard = board.dashboard("Vendas", code=SHOWS_PARAMETERS, public=True, publicid="vendas")
    by_id = view({"dashboard_id": dashboard, "loja": "Centro"})
    assert f"parâmetros: [('dashboard_id', '{dashboard}'), ('loja', 'Centro')]" in markdown(by_id)
    by_public_id = view({"dashboard_id": "vendas"})
    assert "parâmetros: [('dashboard_id', 'vendas')]" in markdown(by_public_id)
    assert by_public_id.session_state["current_dash"] == {
        "id": "vendas",
        "name": "Vendas",
        "group": "Geral",
    }
    # No login, public: no side bar at all.
    assert not by_id.sidebar.button and not by_id.exception


@pytest.mark.parametrize(
    "query, shown",
    [
        ({"dashboard_id": "999999999999999999999"}, "Dashboard não localizado"),
        ({"dashboard_id": "rascunho"}, "Dashboard não localizado"),  # its name starts with "#"
    ],
)
def test_what_is_not_found(board, query, shown):
    board.dashboard("#Rascunho", code="st.write('x')", public=True, publicid="rascunho")
    at = view(query)
    assert texts(at.error) == [shown] and not at.exception


def test_no_dashboard_named_gives_the_notice(board):
    at = view({"loja": "Centro"})
    assert "Não consegui identificar" in texts(at.toast)[0]
    assert at.session_state["myparameters"] == {"loja": "Centro"}
    assert at.session_state["boardcodegen_anterior"] is None


@pytest.mark.parametrize("public", [False, None], ids=["protected", "public left empty"])
def test_a_protected_dashboard_asks_for_the_login_in_place(board, public):
    dashboard = board.insert(
        "dashboard", name="Restrito", public=public, dashboardcode="st.write('dentro')"
    )
    at = view({"dashboard_id": dashboard})
    assert "dentro" not in markdown(at)
    assert [t.label for t in at.text_input][:2] == [
        ":material/person: Identificação",
        ":material/password: Senha",
    ]
    assert at.session_state["url_redir"] is True


def test_grants_decide_between_the_dashboard_and_the_refusal(board):
    dashboard = board.dashboard("Restrito", code="st.write('dentro')")
    ana, bia = signed(board), signed(board)
    board.grant(dashboard, ana["id"])
    granted = view({"dashboard_id": dashboard}, ana)
    assert "dentro" in markdown(granted) and not granted.title
    refused = view({"dashboard_id": dashboard}, bia)
    assert "dentro" not in markdown(refused)
    assert texts(refused.title) == [
        "Ops!!! Sinto muito. Você não tem permissão para acessar esse conteúdo."
    ]
    assert not refused.sidebar.button  # no side bar for a refused session


@pytest.mark.parametrize(
    "asked, on",
    [("1", True), ("sim", True), ("", False), ("False", False), ("false", False), ("0", False)],
)
def test_run_test_mode_in_the_address(board, asked, on):
    dashboard = board.dashboard("Aberto", code="st.write('ok')", public=True)
    admin = signed(board, "admin")
    at = view({"dashboard_id": dashboard, "run_test_mode": asked}, admin)
    assert at.session_state["run_test_mode"] is on
    # A developer's address changes nothing.
    developer = signed(board, "developer")
    at = view({"dashboard_id": dashboard, "run_test_mode": asked}, developer)
    assert "run_test_mode" not in at.session_state


def test_the_requested_dashboard_wins_over_forwarded_parameters(board):
    asked = board.dashboard("Pedido", code=SHOWS_PARAMETERS, public=True)
    other = board.dashboard("Outro", code="st.write('outro')", public=True)
    at = view(
        {"dashboard_id": other},
        boardcodegen=asked,
        boardcodegen_params={"dashboard_id": str(other), "mes": 3, "filtro": {"a": 1}},
    )
    assert "parâmetros:" in markdown(at) and "outro" not in markdown(at)
    # The address names the dashboard shown; a dictionary cannot go into it.
    assert at.query_params["dashboard_id"] == str(asked)
    assert at.query_params["mes"] == "3"
    assert "filtro" not in at.query_params


def test_the_row_is_read_once_per_session(board):
    dashboard = board.dashboard("Antes", code="st.write('ok')", public=True)
    at = view({"dashboard_id": dashboard})
    board.run("update dashboard set name = 'Depois' where id = %s", (dashboard,))
    at.run()
    assert at.session_state["current_dash"]["name"] == "Antes"
    assert at.session_state[f"dashboardcache_row_{dashboard}"].name == "Antes"
