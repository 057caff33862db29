"""The read-only grid in Chromium: preselection, the selection it reports, several rows."""

import re
from pathlib import Path

import pytest

pytestmark = pytest.mark.browser

APPS = Path(__file__).resolve().parent / "apps"


@pytest.fixture
def readonly_app(installation, tmp_path, harness):
    with harness.AppProcess(
        APPS / "readonly.py", installation.home, tmp_path / "readonly.log"
    ) as app:
        yield app.base


def reported(page):
    text = page.get_by_text(re.compile("^Selecionados:")).inner_text()
    return text.removeprefix("Selecionados: ")


def rows(page):
    return page.frame_locator('iframe[title="st_aggrid.AgGrid.agGrid"]').locator(
        ".ag-center-cols-container .ag-row"
    )


def open_page(page, ui, address):
    page.goto(address)
    ui.wait_idle(page)
    page.wait_for_timeout(800)  # the grid reports the rows it ticked
    ui.wait_idle(page)


@pytest.mark.parametrize(
    "query, ticked",
    [("", "[10]"), ("?pre=30", "[30]"), ("?pre=99", "[]"), ("?empty=1", "[]")],
)
def test_preselection(readonly_app, page, ui, query, ticked):
    open_page(page, ui, readonly_app + "/" + query)
    # a loaded machine may take longer than the first wait for the grid to report
    page.get_by_text("Selecionados: " + ticked, exact=True).wait_for(timeout=15000)
    assert reported(page) == ticked


def test_several_rows_and_markup(readonly_app, page, ui):
    open_page(page, ui, readonly_app + "/?mode=multiple")
    rows(page).nth(2).locator(".ag-selection-checkbox").click()
    ui.wait_idle(page)
    assert reported(page) == "[10, 30]"
    assert rows(page).nth(1).locator("i").inner_text() == "vinte"
    ui.screenshot(page, "crud_readonly_grid")
