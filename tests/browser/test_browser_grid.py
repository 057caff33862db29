"""The grid adapter in Chromium: what each kind of cell shows, and whose rows a selection names.

The page is tests/browser/apps/grid.py.
"""

import pytest
from playwright.sync_api import FrameLocator, Page, expect

from .browsing import screenshot, wait_idle

# What the browser shows for the app's frame of every kind of cell, row by row.
SHOWN = {
    "data": ["2024-01-02", "", "2024-12-31"],
    "hora": ["13:04:05", "01:02:03", ""],
    "momento": ["2024-01-02 03:04:05", "", "2024-05-06 07:08:09.250000"],
    "momento_tz": ["2024-01-02 03:04:05-03:00", "", "2024-05-06 07:08:09.250000-03:00"],
    "valor": ["12.50", "NaN", ""],  # a stored NaN is shown as one, not as a missing value
    "codigo": ["00000000-0000-0000-0000-000000000005", "", "00000000-0000-0000-0000-000000000007"],
    "json": ['{"a": 1, "b": "ç"}', '[1, "x"]', ""],
    "real": ["1.5", "", "-3"],
    "inteiro": ["1", "", "3"],
    "texto": ["á", "", "c"],
    "faltas": ["", "", ""],
    "misto": ["1", "x", ""],
}


def grid(page: Page, index: int) -> FrameLocator:
    return page.frame_locator('iframe[title="st_aggrid.AgGrid.agGrid"]').nth(index)


def cell_texts(frame: FrameLocator) -> dict[str, list[str]]:
    """Each column's cell texts (textContent: a cut-off cell still holds its whole text)."""
    rows = frame.locator(".ag-center-cols-container .ag-row")
    expect(rows.first).to_be_visible()
    cells = rows.evaluate_all(
        """rows => rows.map(row => [Number(row.getAttribute('row-index')),
             [...row.querySelectorAll('.ag-cell')].map(c => [c.getAttribute('col-id'), c.textContent])])"""
    )
    texts: dict[str, list[str]] = {}
    for _, row in sorted(cells):
        for column, text in row:
            texts.setdefault(column, []).append(text)
    return texts


@pytest.fixture
def grid_page(page, test_app):
    page.goto(test_app("grid"))
    wait_idle(page)
    expect(page.get_by_text("Antes do primeiro relato: None")).to_be_visible()
    wait_idle(page)
    return page


def test_every_kind_of_cell_shows_as_text_and_the_frame_stays(grid_page):
    assert cell_texts(grid(grid_page, 0)) == SHOWN
    expect(grid_page.get_by_text("Quadro intacto", exact=True)).to_be_visible()
    screenshot(grid_page, "grid-kinds")


def test_a_selection_names_the_callers_rows(grid_page):
    people = grid(grid_page, 1)
    expect(people.get_by_text("Ana")).to_be_visible()

    # The frame is sorted by name: Bruno is the grid's second row and the frame's label 2.
    people.locator(".ag-row", has_text="Bruno").locator(".ag-checkbox-input").check()
    expect(grid_page.get_by_text("Selecionados: ['2']", exact=True)).to_be_visible()
    expect(grid_page.get_by_text("Pela etiqueta: Bruno", exact=True)).to_be_visible()
    wait_idle(grid_page)

    # Sorted in the grid by age, oldest first, then Dora too.
    header = people.locator('.ag-header-cell[col-id="idade"] .ag-header-cell-label')
    header.click()
    wait_idle(grid_page)
    header.click()
    wait_idle(grid_page)
    expect(people.locator('.ag-row[row-index="0"]')).to_contain_text("Dora")
    people.locator(".ag-row", has_text="Dora").locator(".ag-checkbox-input").check()
    expect(grid_page.get_by_text("Selecionados: ['2', '3']", exact=True)).to_be_visible()
    expect(grid_page.get_by_text("Pela etiqueta: Bruno, Dora", exact=True)).to_be_visible()
    expect(grid_page.get_by_text("Na ordem do quadro: Bruno, Dora", exact=True)).to_be_visible()
    expect(grid_page.get_by_text("Na ordem da grade: Dora, Bruno", exact=True)).to_be_visible()
    wait_idle(grid_page)
    screenshot(grid_page, "grid-selection")


def test_rows_known_by_their_own_id(grid_page):
    items = grid(grid_page, 2)
    assert list(cell_texts(items)) == ["id", "item"]  # the rows' positions travel unseen
    items.get_by_text("lápis").click()
    expect(grid_page.get_by_text("Ids: ['15']", exact=True)).to_be_visible()
    expect(grid_page.get_by_text("Item escolhido: lápis (etiqueta 0)", exact=True)).to_be_visible()


def test_the_order_of_big_numbers_in_chromium(page: Page):
    """The grid's order function for columns of whole numbers sent as texts, run by Chromium on
    such a column's cells: numbers by value, empty cells first, other texts after the numbers
    (a column of objects may mix them) and no error thrown for any pair."""
    from utils.library.grid import BIG_NUMBER_ORDER

    cells = ["9007199254740993", None, "x", "-12", "1.5", "9007199254740992", "", "a"]
    ordered = page.evaluate(
        "([code, cells]) => { const order = new Function('return ' + code)();"
        " return [...cells].sort(order); }",
        [BIG_NUMBER_ORDER, cells],
    )
    assert ordered == [None, "", "-12", "9007199254740992", "9007199254740993", "1.5", "a", "x"]
