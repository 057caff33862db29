"""Running a dashboard's code: its stored forms, test mode, the namespace it runs in, the
login-integration code and the log."""

from pathlib import Path

import pytest
from utils.library.crypt import code_key, encrypt_string, string_to_32_bytes

from .viewing import markdown, signed, texts, view

SOURCE = "st.write('rodou ' + str(1 + 1))"


def sealed(marker, text):
    return f"{marker}\n" + encrypt_string(text, string_to_32_bytes(code_key()))


@pytest.mark.parametrize(
    "marker", [None, "{CRYPT2}|", "{CRYPT}|"], ids=["plain", "CRYPT2", "CRYPT"]
)
def test_stored_source_forms(board, marker):
    dashboard = board.dashboard(code=sealed(marker, SOURCE) if marker else SOURCE, public=True)
    at = view({"dashboard_id": dashboard})
    assert "rodou 2" in markdown(at) and not at.error
    assert at.session_state["first_load"] is False


@pytest.mark.parametrize(
    "stored",
    [
        "st.write('antes')\nisto não é python",
        "{CRYPT2}|\nnão decifra",
        " {CRYPT2}|\n" + "x",  # a marker not at the start is plain source
    ],
    ids=["syntax error", "undecipherable", "marker after a blank"],
)
def test_a_failing_dashboard_is_reported_and_the_page_goes_on(board, stored):
    dashboard = board.dashboard(code=stored, public=True)
    at = view({"dashboard_id": dashboard})
    [error] = texts(at.error)
    assert error.startswith(f"Erro executando dashboard {dashboard} ")
    assert at.session_state["first_load"] is False and not at.exception


def test_the_compiled_form_is_kept_for_the_session(board):
    dashboard = board.dashboard(public=True)
    board.widgets(
        dashboard, [{"name": "oi", "type": "markdown", "widgetcode": {"body": "'versão 1'"}}]
    )
    board.publish(dashboard)
    at = view({"dashboard_id": dashboard})
    assert "versão 1" in markdown(at)
    assert f"dashboardcache_code_{dashboard}" in at.session_state
    board.run("update dashboard_widget set widgetcode = %s", ('{"body": "\'versão 2\'"}',))
    board.publish(dashboard)
    at.run()
    assert "versão 1" in markdown(at)  # this session keeps the form it ran
    assert "versão 2" in markdown(view({"dashboard_id": dashboard}))


def test_a_dashboard_never_built(board):
    dashboard = board.dashboard(code=None, public=True)
    at = view({"dashboard_id": dashboard})
    assert texts(at.title) == ["Dashboard não construído."]
    assert at.session_state["first_load"] is False


def test_test_mode_runs_fresh_source_for_administrators_only(board):
    dashboard = board.dashboard(code=None, public=True)
    board.widgets(
        dashboard, [{"name": "oi", "type": "markdown", "widgetcode": {"body": "'fresco'"}}]
    )
    admin = signed(board, "admin")
    at = view({"dashboard_id": dashboard}, admin, run_test_mode=True)
    assert "fresco" in markdown(at) and not at.title
    # A developer who pressed Test in the editor is refused, and test mode ends for the session.
    developer = signed(board, "developer")
    at = view({"dashboard_id": dashboard}, developer, run_test_mode=True, first_load=True)
    assert texts(at.error) == ["User is not a admin or superadmin to run in test mode"]
    assert "fresco" not in markdown(at)
    assert at.session_state["run_test_mode"] is False
    assert at.session_state["first_load"] is True
    at.run()
    assert not at.error and texts(at.title) == ["Dashboard não construído."]


NAMESPACE_PROBE = """
st.write('limpos: ' + str([gerarCodigoPython, decrypt_string, string_to_32_bytes,
                           saveDashboardCode, encrypt_string, inspect]))
st.write('contêineres: ' + str([myparameters, columns_def, parent_dash, parent_dash_parameters, true, false]))
st.write('próprio: ' + str(contextoglobal is globals()))
myparameters['sujo'] = 1
columns_def.append('sujo')
"""


def test_the_namespace_dashboard_code_finds(board):
    import utils.pyx._dash as viewer

    dashboard = board.dashboard(code=NAMESPACE_PROBE, public=True)
    first = view({"dashboard_id": dashboard})
    text = markdown(first)
    assert "limpos: [None, None, None, None, None, None]" in text
    assert "contêineres: [{}, [], None, {}, True, False]" in text
    assert "próprio: True" in text
    # What one run put in its containers is not there for the next, nor in the module.
    again = view({"dashboard_id": dashboard})
    assert "contêineres: [{}, [], None, {}, True, False]" in markdown(again)
    assert viewer.myparameters == {} and viewer.columns_def == []


def test_login_integration_code_runs_before_the_dashboard(board):
    dashboard = board.dashboard(code="st.write('integrado: ' + str(integrado))")
    ana = signed(board)
    board.grant(dashboard, ana["id"])
    board.setting("sys_init_login", "integrado = (mydash.name, _dashID == mydash.id)")
    assert "integrado: ('Painel', True)" in markdown(view({"dashboard_id": dashboard}, ana))
    board.setting("sys_init_login", "1/0")
    at = view({"dashboard_id": dashboard}, ana)
    assert texts(at.error)[0] == "Erro iniciando integração de login division by zero"
    assert texts(at.error)[1].startswith(f"Erro executando dashboard {dashboard} name 'integrado'")


def test_the_log_holds_the_session_key_names_never_their_values(board):
    board.setting("sys_log_dash", "1")
    dashboard = board.dashboard(code="st.write('ok')", public=True)
    log = Path("logs") / "dash.log"
    before = log.read_text() if log.exists() else ""
    view({"dashboard_id": dashboard}, segredo="valor-secreto")
    lines = log.read_text()[len(before) :]
    [line] = [each for each in lines.splitlines() if f"Executando dashboard {dashboard}" in each]
    assert "'segredo'" in line and "valor-secreto" not in line


HAND_WRITTEN_GRIDS = """
frame = pd.DataFrame({'a': [1, 2]})
st.AgGrid(frame, key='no_st')
left, right = st.columns(2)
right.AgGrid(frame, key='no_container')
st.write('grades: ' + str(st.AgGrid is st_aggrid.AgGrid))
"""


def test_hand_written_code_draws_grids_on_st_and_on_containers(board):
    dashboard = board.dashboard(code=HAND_WRITTEN_GRIDS, public=True)
    at = view({"dashboard_id": dashboard})
    assert not at.error and "grades: True" in markdown(at)


def test_the_page_imports_without_drawing(board):
    import importlib

    page = importlib.import_module("pages.dash")
    assert page.filetoscreen.__module__ == "utils.library.common"
    assert callable(page.init_dash)
