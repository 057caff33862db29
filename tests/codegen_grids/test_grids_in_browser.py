"""What only a browser shows: grids and data frames of generated dashboards in Chromium."""

import re

import pytest
from browser.browsing import wait_idle
from playwright.sync_api import expect

from .conftest import grid

pytestmark = pytest.mark.browser

# The first grid of a served app loads its script bundle, which takes a while.

SALES = {
    "name": "vendas",
    "type": "sql",
    "widgetcode": {
        "pdatabase": "postgresql",
        "sql": "select g as id, 'n'||g as nome, g*1.5 as \"valor+\", date '2026-01-01' + g as dt,"
        " '<b>ok</b><img src=x onerror=\"window.parent.pwned=1\"><script>window.parent.pwned=2</script>'"
        " as html_x_y, case when g > 3 then 'red|mal' else 'green|bem' end as gcircle_s,"
        " 'color: red|Atrasado' as style_z, 'a' as invisible_action from generate_series(1,5) g",
    },
}

HIGH = {"name": "filtro", "type": "python", "widgetcode": {"code": "altos = vendas[vendas.id > 2]"}}


def shown(name, expression):
    """Selection code that writes a value on the page as "name=value"."""
    return f"st.text('{name}=' + str({expression}))"


def grid_frame(page):
    frame = page.frame_locator('iframe[title="st_aggrid.AgGrid.agGrid"]')
    expect(frame.locator(".ag-row").first).to_be_visible()
    return frame


@pytest.fixture
def sao_paulo(browser):
    context = browser.new_context(
        viewport={"width": 1366, "height": 768}, locale="pt-BR", timezone_id="America/Sao_Paulo"
    )
    context.set_default_timeout(30_000)
    yield context.new_page()
    context.close()


def test_grid_cells(board, board_page, sao_paulo):
    page = sao_paulo
    page.goto(board_page(board([SALES, grid()])))
    cells = grid_frame(page)
    first = cells.locator('.ag-center-cols-container [row-index="0"]')
    # A date is a local day: in Brazil 2026-01-02 is still the 2nd.
    expect(first.locator('[col-id="dt"]')).to_have_text("02/01/2026")
    expect(first.locator('[col-id="valor+"]')).to_have_text("1,50")
    html = first.locator('[col-id="html_x_y"]')
    expect(html.locator("b")).to_have_text("ok")
    assert html.locator("script").count() == 0
    assert html.locator("img").get_attribute("onerror") is None
    assert page.evaluate("window.pwned") is None
    dot = first.locator('[col-id="gcircle_s"] .qorva-gcircle')
    assert dot.evaluate("e => getComputedStyle(e).backgroundColor") == "rgb(0, 128, 0)"
    expect(first.locator('[col-id="gcircle_s"]')).to_have_text("bem")
    styled = first.locator('[col-id="style_z"] .ag-cell-value > span')
    expect(styled).to_have_text("Atrasado")
    assert styled.evaluate("e => getComputedStyle(e).color") == "rgb(255, 0, 0)"
    headers = cells.locator(".ag-header-cell-text")
    assert "x" in headers.all_inner_texts() and "invisible_action" not in headers.all_inner_texts()
    total = cells.locator(".ag-floating-bottom .ag-row")
    expect(total.locator('[col-id="nome"]')).to_have_text("Total")
    expect(total.locator('[col-id="valor+"]')).to_have_text("22,50")
    # The total follows the filter.
    cells.locator(
        '.ag-header-cell[col-id="nome"] .ag-header-cell-filter-button, '
        '.ag-header-cell[col-id="nome"] .ag-header-icon'
    ).first.click()
    cells.locator(".ag-filter input").first.fill("n5")
    expect(total.locator('[col-id="valor+"]')).to_have_text("7,50")


def sort_descending(cells, column):
    header = cells.locator(f'.ag-header-cell[col-id="{column}"] .ag-header-cell-label')
    header.click()
    header.click()
    expect(cells.locator('.ag-center-cols-container [row-index="0"] [col-id="id"]')).to_have_text(
        "5"
    )


@pytest.mark.parametrize("data", ["vendas", "altos"], ids=["whole frame", "filtered frame"])
@pytest.mark.parametrize("column", ["id", ""], ids=["row ids", "index labels"])
def test_grid_selection_after_sorting(board, board_page, page, column, data):
    code = "\n".join(
        [
            shown("escolha", "tb_selection and tb_selection['nome']"),
            shown("mudou", "tb_selection_changed"),
            shown("lembrado", "st.session_state.pre_selected_aggrid_tb"),
        ]
    )
    widget = grid(data=data, column_id_selected_rows=column, select_function=code)
    page.goto(board_page(board([SALES, HIGH, widget])))
    cells = grid_frame(page)
    wait_idle(page)
    sort_descending(cells, "id")
    cells.locator('.ag-center-cols-container [row-index="1"] [col-id="nome"]').click()
    expect(page.get_by_text("escolha=n4", exact=True)).to_be_visible()
    expect(page.get_by_text("mudou=True", exact=True)).to_be_visible()
    remembered = "[4]" if column else "['3']"  # the row's key, or its index label
    expect(page.get_by_text(f"lembrado={remembered}", exact=True)).to_be_visible()
    wait_idle(page)
    cells.locator('.ag-center-cols-container [row-index="2"] [col-id="nome"]').click()
    expect(page.get_by_text("escolha=n3", exact=True)).to_be_visible()


def test_grid_double_click_and_edited_row(board, board_page, page):
    code = "\n".join(
        [shown("duplo", "tb_rowDoubleClicked"), shown("acao", "tb_action and tb_action.nome")]
    )
    widget = grid(
        update_on="['rowDoubleClicked','cellValueChanged','selectionChanged']",
        gridOptions="{'defaultColDef': {'editable': True}}",
        column_id_selected_rows="id",
        select_function=code,
    )
    page.goto(board_page(board([SALES, widget])))
    cells = grid_frame(page)
    wait_idle(page)
    expect(page.get_by_text("duplo=False", exact=True)).to_be_visible()
    name = cells.locator('.ag-center-cols-container [row-index="2"] [col-id="nome"]')
    name.dblclick()
    expect(page.get_by_text("duplo=True", exact=True)).to_be_visible()
    wait_idle(page)
    editor = cells.locator(".ag-cell-inline-editing input")
    if editor.count() == 0:
        name.dblclick()
    editor.fill("novo")
    editor.press("Enter")
    expect(page.get_by_text("acao=novo", exact=True)).to_be_visible()


def frame(name, **params):
    code = {"data": "altos", "height": "", "key": ""}
    return {"name": name, "type": "dataframe", "widgetcode": code | params}


def click_row(page, index, row):
    """Selects a row of the index-th data frame by its row marker."""
    box = page.locator('[data-testid="stDataFrame"]').nth(index).bounding_box()
    page.mouse.click(box["x"] + 12, box["y"] + 35 * (row + 1) + 17)


@pytest.mark.parametrize(
    "on_select, key",
    [("def", '"minha_tabela"'), ("def", ""), ("", "")],
    ids=["callback, own key", "callback", "read back"],
)
def test_data_frame_selection_on_a_filtered_frame(board, board_page, page, on_select, key):
    code = shown("escolha", "t1_selection and t1_selection['nome']")
    widget = frame(
        "t1", key=key, on_select=on_select, selection_mode='"single-row"', select_function=code
    )
    page.goto(board_page(board([SALES, HIGH, widget])))
    expect(page.locator('[data-testid="stDataFrame"]')).to_be_visible()
    wait_idle(page)
    click_row(page, 0, 0)
    expect(page.get_by_text("escolha=n3", exact=True)).to_be_visible()


def test_data_frame_heights_in_window_units(board, board_page, page):
    page.goto(
        board_page(board([SALES, HIGH, frame("t1", height="50vh"), frame("t2", height="200")]))
    )
    frames = page.locator('[data-testid="stDataFrame"]')
    expect(frames.nth(1)).to_be_visible()
    wait_idle(page)
    expect(frames.nth(0)).to_have_css("height", re.compile(r"38[0-9](\.\d+)?px"))
    assert 190 <= frames.nth(1).bounding_box()["height"] <= 210


BIG = {
    "name": "vendas",
    "type": "sql",
    "widgetcode": {
        "pdatabase": "postgresql",
        "sql": "select g as id, (array[9007199254740993, 12, -9223372036854775808,"
        " 9007199254740992, 100])[g]::bigint as grande,"
        " (array[date 'infinity', date '-infinity', null, null, null])[g] as fim"
        " from generate_series(1, 5) g",
    },
}


def test_whole_numbers_past_2_53_show_every_digit_and_sort_as_numbers(board, board_page, page):
    page.goto(board_page(board([BIG, grid()])))
    cells = grid_frame(page)
    column = cells.locator('.ag-center-cols-container [col-id="grande"]')
    expect(column.first).to_have_text("9007199254740993")
    expect(cells.locator('.ag-center-cols-container [col-id="fim"]').first).to_have_text("infinity")
    cells.locator('.ag-header-cell[col-id="grande"] .ag-header-cell-label').click()
    wanted = ["-9223372036854775808", "12", "100", "9007199254740992", "9007199254740993"]
    rows = cells.locator(".ag-center-cols-container .ag-row")
    for position, text in enumerate(wanted):
        expect(
            rows.locator(f'xpath=self::*[@row-index="{position}"]').locator('[col-id="grande"]')
        ).to_have_text(text)
