"""The dashboard list in Chromium: a dashboard exported to a file, deleted, imported from that
file and compiled draws in the viewer as it did before."""

from pathlib import Path

import pytest
from workspace.conftest import app_server, browser, fresh
from workspace.test_journey import choose_row, dialog, keyed, log_in, settle

pytestmark = pytest.mark.browser

__all__ = ["app_server", "browser", "fresh"]

REPO = Path(__file__).resolve().parents[2]
EXAMPLE = REPO / "examples" / "sales-dashboard.json"
SCREENS = REPO / "build" / "screens"
WIDGETS = ("name", "type", "widgetcode", "sequence", "masterwidget", "masterwidgetindex", "indent")


def look(page, name):
    SCREENS.mkdir(parents=True, exist_ok=True)
    page.screenshot(path=str(SCREENS / f"{name}.png"), full_page=True)


def upload(page, file):
    page.locator('[data-testid="stSidebar"] input[type="file"]').set_input_files(str(file))
    settle(page)


def compile_chosen(page, name):
    choose_row(page, name)
    keyed(page, "btn_compile_dashboard")
    page.get_by_text("1 dashboard(s) compilado(s).").wait_for()


def drawn(page, base, name):
    """What the viewer shows of the dashboard: its texts, charts and grid rows."""
    page.goto(f"{base}/dash?dashboard_id=exemplo-vendas")
    settle(page)
    main = page.locator('[data-testid="stMain"]')
    main.get_by_text("Vendas do trimestre").first.wait_for()
    grid = page.frame_locator('iframe[title="st_aggrid.AgGrid.agGrid"]').first
    grid.locator(".ag-row").first.wait_for()
    page.locator('[data-testid="stVegaLiteChart"]').first.wait_for()
    look(page, name)
    assert page.locator('[data-testid="stException"]').count() == 0
    return {
        "texts": main.inner_text(),
        "charts": main.locator('[data-testid="stVegaLiteChart"]').count(),
        "selects": main.locator('[data-testid="stSelectbox"]').count(),
        "header": grid.locator(".ag-header-cell-text").all_inner_texts(),
        "rows": grid.locator(".ag-center-cols-container .ag-row").all_inner_texts(),
    }


def test_exported_deleted_imported_and_compiled_it_draws_as_before(
    store, app_server, fresh, tmp_path
):
    store.user("superadmin", "superadmin", "Super", password="raiz")
    page = fresh()
    log_in(page, app_server, "superadmin", "raiz")

    # The example of the tour, imported and compiled: what the viewer draws of it.
    page.goto(f"{app_server}/board_console")
    settle(page)
    upload(page, EXAMPLE)
    [dashboard] = [r["id"] for r in store.rows("select id from dashboard")]
    compile_chosen(page, "Vendas do trimestre")
    stored = store.widgets(dashboard, *WIDGETS)
    before = drawn(page, app_server, "transfer_before")
    assert before["charts"] == 1 and before["selects"] == 2
    assert "Total vendido (R$)" in before["texts"] and before["rows"]

    # Exported from the list, then deleted there.
    page.goto(f"{app_server}/board_console")
    settle(page)
    choose_row(page, "Vendas do trimestre")
    with page.expect_download() as offered:
        page.locator('[class~="st-key-download_dashboard"] button >> visible=true').click()
    download = offered.value
    assert download.suggested_filename == "qorva_dashboard_Vendas do trimestre_exemplo-vendas.json"
    file = tmp_path / download.suggested_filename
    download.save_as(file)
    page.locator('[class~="st-key-_df_utils-library-crud_dashboard_btn_del_"] button').click()
    settle(page)
    dialog(page).get_by_role("button", name="Confirmar Exclusão").click()
    settle(page)
    look(page, "transfer_deleted")
    assert store.rows("select id from dashboard") == []
    assert store.value("select count(*) from dashboard_widget") == 0

    # Imported from the file and compiled: the same rows, drawn the same.
    page.goto(f"{app_server}/board_console")
    settle(page)
    upload(page, file)
    [dashboard] = [r["id"] for r in store.rows("select id from dashboard")]
    assert store.widgets(dashboard, *WIDGETS) == stored
    compile_chosen(page, "Vendas do trimestre")
    look(page, "transfer_imported")
    after = drawn(page, app_server, "transfer_after")
    assert after == before
