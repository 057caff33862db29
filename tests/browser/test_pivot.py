"""The pivot table in Chromium: the worked example, an average's totals, and a layout that
comes back in a new session. The table is read back from its Excel download."""

import pandas as pd
import pytest
from playwright.sync_api import Page, expect

from .browsing import screenshot, wait_idle

EXPECTED = [
    ["Norte", "A", 10, 2.0],
    ["Norte", "B", 5, 4.0],
    ["Norte", "Total", 15, 3.0],
    ["Sul", "A", 7, 1.0],
    ["Sul", "Total", 7, 1.0],
    ["Total", "Total", 22, 7 / 3],
]


@pytest.fixture
def no_layouts(installation):
    def clear():
        with installation.connect() as connection:
            connection.execute("delete from param where key like 'PIVOTTABLE|31|vendas|4242|%'")

    clear()
    yield
    clear()


def rounded(rows):
    rows = rows.values.tolist() if isinstance(rows, pd.DataFrame) else rows
    return [[round(x, 9) if isinstance(x, float) else x for x in row] for row in rows]


def widget(page: Page, kind: str, label: str):
    return page.get_by_test_id(kind).filter(has=page.get_by_text(label, exact=True))


def pick(page: Page, kind: str, label: str, *options: str) -> None:
    box = widget(page, kind, label)
    for option in options:
        box.locator("input").click()
        page.get_by_role("option", name=option, exact=True).click()
        wait_idle(page)
    page.keyboard.press("Escape")


def table_download(page: Page, tmp_path) -> pd.DataFrame:
    button = page.get_by_test_id("stDownloadButton").filter(visible=True)
    expect(button).to_have_count(1)
    with page.expect_download() as download:
        button.click()
    assert download.value.suggested_filename == "pivotview.xlsx"
    path = tmp_path / "pivotview.xlsx"
    download.value.save_as(path)
    wait_idle(page)
    return pd.read_excel(path)


def test_worked_example_averages_and_a_layout_in_a_new_session(
    page, browser, test_app, tmp_path, no_layouts
):
    base = test_app("pivot")
    page.goto(base)
    expect(page.get_by_text("Tabela Dinâmica: Vendas do ano")).to_be_visible()
    wait_idle(page)
    expect(page.get_by_text("'Selecione linhas ou colunas, e valores'")).to_be_visible()

    pick(page, "stMultiSelect", "'Linhas'", "Região", "Produto")
    pick(page, "stMultiSelect", "'Valores'", "Vendas", "Preço")
    pick(page, "stSelectbox", "'Operação para Preço'", "média")
    expect(page.get_by_test_id("stDataFrame").filter(visible=True)).to_have_count(1)
    table = table_download(page, tmp_path)
    assert list(table.columns) == ["Região", "Produto", "Vendas", "Preço"]
    assert rounded(table) == rounded(EXPECTED)
    screenshot(page, "pivot-worked-example")

    # A new name typed into the layout selector saves the arrangement.
    layouts = widget(page, "stSelectbox", "'Layouts'")
    layouts.locator("input").click()
    page.keyboard.type("Minha visão")
    page.keyboard.press("Enter")
    wait_idle(page)
    expect(layouts.get_by_role("combobox")).to_have_value("Minha visão")

    # Another session of the same user: nothing chosen until the layout is.
    other = browser.new_context(viewport={"width": 1366, "height": 768}, locale="pt-BR").new_page()
    other.goto(base)
    expect(other.get_by_text("'Selecione linhas ou colunas, e valores'")).to_be_visible()
    wait_idle(other)
    pick(other, "stSelectbox", "'Layouts'", "Minha visão")
    expect(other.get_by_test_id("stDataFrame").filter(visible=True)).to_have_count(1)
    again = table_download(other, tmp_path)
    assert again.values.tolist() == table.values.tolist()
    screenshot(other, "pivot-layout-loaded")
    other.context.close()
