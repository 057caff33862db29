"""Dashboards inside a dashboard: embedded in the page, and in a dialog."""

import pytest

from .viewing import markdown, signed, texts, view

HOST = "st.write('antes')\n{call}\nst.write('depois')"


def host(board, call, **options):
    return board.dashboard("Anfitrião", code=HOST.format(call=call), public=True, **options)


def dialog_titles(node) -> list[str]:
    """The titles of the dialogs opened in the page."""
    proto = getattr(node, "proto", None)
    own = [proto.dialog.title] if getattr(node, "type", None) == "dialog" else []
    return own + [
        t for child in getattr(node, "children", {}).values() for t in dialog_titles(child)
    ]


def everything(at) -> str:
    """The texts of the page, the dialog's included."""
    return markdown(at)


@pytest.mark.parametrize(
    "child, shown",
    [
        ("st.write('filho ' + str(_myparameters) + ' ' + str(key))", "filho {'p': 1} k"),
        ("st.write('filho sem chave ' + str(key))", "filho sem chave filho"),
    ],
)
def test_an_embedded_dashboard_runs_in_place(board, child, shown):
    board.dashboard("Filho", code=child, publicid="filho")
    call = (
        "importDash('filho', {'p': 1}, _key='k')"
        if "_myparameters" in child
        else "importDash('filho')"
    )
    at = view({"dashboard_id": host(board, call)})
    assert markdown(at).split("\n") == ["antes", shown, "depois"]


@pytest.mark.parametrize("fragment", [False, True], ids=["inline", "fragment"])
def test_a_failing_embedded_dashboard_leaves_the_host_drawn(board, fragment):
    board.dashboard("Filho", code="st.write('meio')\n1/0", publicid="filho")
    at = view({"dashboard_id": host(board, f"importDash('filho', _fragment={fragment})")})
    assert markdown(at).split("\n") == ["antes", "meio", "depois"]
    assert texts(at.error) == ["Erro executando dashboard filho division by zero"]


def test_an_embedding_cycle_fails_instead_of_recursing(board):
    board.dashboard("Ciclo", code="importDash('ciclo')\nst.write('volta')", publicid="ciclo")
    at = view({"dashboard_id": host(board, "importDash('ciclo')")})
    [error] = texts(at.error)
    assert error.startswith("Erro executando dashboard ciclo mais de 8 dashboards")
    assert markdown(at).split("\n") == ["antes", *["volta"] * 8, "depois"]
    assert at.session_state["_dash_nesting"] == 0


def test_a_missing_embedded_dashboard(board):
    at = view({"dashboard_id": host(board, "importDash('nenhum')")})
    assert texts(at.error) == ["Dashboard não localizado", "Dashboard nenhum  não localizado"]
    assert markdown(at).split("\n") == ["antes", "depois"]


def frames(name, data_name):
    return [
        {
            "name": data_name,
            "type": "sql",
            "widgetcode": {"pdatabase": "postgresql", "sql": "select 1 as x"},
        },
        {
            "name": name,
            "type": "dataframe",
            "widgetcode": {"data": data_name, "key": "", "height": ""},
        },
    ]


def test_the_host_keeps_its_grids_after_an_embedded_run(board):
    child = board.dashboard("Filho", publicid="filho")
    board.widgets(child, frames("grade_filho", "dados_filho"))
    parent = board.dashboard("Anfitrião", public=True)
    embed = {
        "name": "embutido",
        "type": "import_dash",
        "widgetcode": {"name": "'filho'", "params": "", "key": "", "fragment": ""},
    }
    board.widgets(
        parent, [*frames("grade_antes", "antes"), embed, *frames("grade_depois", "depois")]
    )
    at = view({"dashboard_id": parent}, signed(board, "admin"), run_test_mode=True)
    assert not at.error, texts(at.error)
    widgets = [entry["name"] for entry in at.session_state["wdg_columns_def"]]
    assert widgets == ["grade_antes", "grade_filho", "grade_depois"]
    sources = [next(iter(entry)) for entry in at.session_state["columns_def"]]
    assert sources == ["antes", "dados_filho", "depois"]


def test_a_dialog_runs_the_other_dashboard_with_its_parameters(board):
    board.dashboard(
        "Detalhe",
        code="st.write('no diálogo ' + str(_myparameters))",
        publicid="detalhe",
        public=True,
    )
    at = view({"dashboard_id": host(board, "openDialogDash('detalhe', {'a': 1})")})
    assert not at.exception and not at.error
    assert "no diálogo {'a': 1}" in everything(at)
    assert "depois" in everything(at)


def test_a_failing_dialog_leaves_the_host_drawn(board):
    board.dashboard("Detalhe", code="1/0", publicid="detalhe", public=True)
    at = view({"dashboard_id": host(board, "openDialogDash('detalhe')")})
    [detail] = board.rows("select id from dashboard where publicid = 'detalhe'")
    assert texts(at.error) == [f"Erro executando dashboard {detail['id']} division by zero"]
    assert "depois" in everything(at)


def test_a_dialog_follows_test_mode_as_the_page_does(board):
    detail = board.dashboard(
        "Detalhe", code="st.write('publicado')", publicid="detalhe", public=True
    )
    board.widgets(detail, [{"name": "m", "type": "markdown", "widgetcode": {"body": "'fresco'"}}])
    page = host(board, "openDialogDash('detalhe')")
    opens = {"name": "abre", "type": "python", "widgetcode": {"code": "openDialogDash('detalhe')"}}
    board.widgets(page, [opens])  # what test mode generates for the page itself
    # The editor's Menu button leaves run_test_mode False: the published code runs.
    at = view({"dashboard_id": page}, run_test_mode=False)
    assert "publicado" in everything(at) and "fresco" not in everything(at)
    # Test mode for a visitor is refused, as on the page.
    at = view({"dashboard_id": page}, run_test_mode=True)
    assert "User is not a admin or superadmin to run in test mode" in texts(at.error)
    assert "fresco" not in everything(at)
    at = view({"dashboard_id": page}, signed(board, "admin"), run_test_mode=True)
    assert "fresco" in everything(at)


@pytest.mark.parametrize("who", ["visitor", "without a grant", "granted"])
def test_a_protected_dialog_is_named_and_drawn_only_for_those_granted(board, who):
    detail = board.dashboard("Folha Secreta", code="st.write('segredo')", publicid="detalhe")
    user = None if who == "visitor" else signed(board)
    if who == "granted":
        board.grant(detail, user["id"])
    at = view({"dashboard_id": host(board, "openDialogDash('detalhe')")}, user)
    assert not at.error and "depois" in everything(at)
    # Not even the dialog's title names it to those refused.
    shown = who == "granted"
    assert ("segredo" in everything(at), dialog_titles(at._tree)) == (
        shown,
        ["Folha Secreta"] * shown,
    )


def test_a_dialog_gets_containers_of_its_own(board):
    import utils.pyx._dash as viewer

    board.dashboard(
        "Detalhe",
        code="columns_def.append('sujo'); parent_dash_parameters['x'] = 1\nst.write('feito')",
        publicid="detalhe",
        public=True,
    )
    at = view({"dashboard_id": host(board, "openDialogDash('detalhe')")})
    assert "feito" in everything(at)
    assert viewer.columns_def == [] and viewer.parent_dash_parameters == {}
    assert at.session_state["contextoglobal"]["contextoglobal"] is not vars(viewer)
