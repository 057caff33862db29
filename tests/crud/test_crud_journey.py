"""The table browser in Chromium: the grid, its selection and sort across a refresh, the record
form's add, edit, view and delete, a refused write, and what "!<" cells may draw."""

import datetime as dt
import re

import pytest

pytestmark = pytest.mark.browser

GRID = 'iframe[title="st_aggrid.AgGrid.agGrid"]'
BUTTON = '[class~="st-key-_df_utils-library-crud_crud_people_btn_{}_"] button'


def press(page, ui, which):
    page.locator(BUTTON.format(which)).click()
    ui.wait_idle(page)


def grid(page):
    return page.frame_locator(GRID)


def row(page, name):
    return grid(page).locator(".ag-center-cols-container .ag-row", has_text=name)


def selected_ids(page):
    rows = grid(page).locator(".ag-center-cols-container .ag-row-selected")
    return [int(r.get_attribute("row-id")) for r in rows.all()]


def names_in_order(page):
    rows = grid(page).locator(".ag-center-cols-container .ag-row").all()
    ordered = sorted(rows, key=lambda r: int(r.get_attribute("row-index")))
    return [r.locator('[col-id="Nome"]').inner_text() for r in ordered]


def dialog(page):
    return page.locator('[role="dialog"]')


def confirm(page, ui, label):
    dialog(page).get_by_role("button", name=re.compile(label)).click()
    ui.wait_idle(page)
    page.wait_for_timeout(500)  # the fresh grid reports the row it selected
    ui.wait_idle(page)


def settle(page, ui):
    ui.wait_idle(page)
    grid(page).locator(".ag-row").first.wait_for()
    page.wait_for_timeout(500)
    ui.wait_idle(page)


def test_browse_and_edit_in_the_browser(people, people_app, page, ui):
    # Ana's stored values lie beyond the inputs' usual range, and her e-mail is an old login.
    ana = people.add(
        name="Ana",
        label="!<b>negrito</b>",
        age=1,
        rank=0,
        born=dt.date(1850, 3, 1),
        seen=dt.datetime(9999, 12, 31, 23, 59),
        email="superadmin",
        kind="a",
    )
    bia = people.add(name="Bia", label="<b>literal</b>", rank=1, kind="a")
    caio = people.add(
        name="Caio", label='!<img src=x onerror="window.parent.__pwned=1">', rank=2, kind="a"
    )
    page.goto(people_app)
    settle(page, ui)

    # The first row is selected; "!<" draws formatting only, anything else is text.
    assert selected_ids(page) == [ana]
    assert row(page, "Ana").locator('[col-id="Rótulo"] b').inner_text() == "negrito"
    assert row(page, "Bia").locator('[col-id="Rótulo"]').inner_text() == "<b>literal</b>"
    assert row(page, "Caio").locator("img").count() == 0
    assert page.evaluate("window.__pwned") is None
    ui.screenshot(page, "crud_browser_first")

    # Sort by rank, descending, then choose Bia: both survive a refresh. The column's caption
    # holds a double quote and two slashes, which the saved sort must carry as they are.
    column = '.ag-header-cell[col-id*="atual"]'  # the grid writes the id's quote as &quot;
    header = grid(page).locator(f"{column} .ag-header-cell-label")
    header.click()
    header.click()
    assert names_in_order(page) == ["Caio", "Bia", "Ana"]
    row(page, "Bia").locator(".ag-selection-checkbox").click()
    settle(page, ui)
    assert selected_ids(page) == [bia]
    press(page, ui, "refresh")
    settle(page, ui)
    assert names_in_order(page) == ["Caio", "Bia", "Ana"]
    sorted_header = grid(page).locator(column)
    assert sorted_header.get_attribute("aria-sort") == "descending"
    assert selected_ids(page) == [bia]

    # Edit Ana's name: every other stored value stays as it was.
    row(page, "Ana").locator(".ag-selection-checkbox").click()
    settle(page, ui)
    before = {r["id"]: r for r in people.rows()}[ana]
    press(page, ui, "upd")
    form = dialog(page)
    form.get_by_label("name").fill("Ana Maria")
    ui.screenshot(page, "crud_browser_edit")
    confirm(page, ui, "Salvar")
    after = {r["id"]: r for r in people.rows()}[ana]
    assert after == {**before, "name": "Ana Maria"}
    assert dialog(page).count() == 0
    assert selected_ids(page) == [ana]

    # A constraint violation is shown in the open dialog and nothing is written.
    press(page, ui, "upd")
    dialog(page).get_by_label("name").fill("Bia")
    dialog(page).get_by_role("button", name=re.compile("Salvar")).click()
    ui.wait_idle(page)
    alert = dialog(page).locator('[data-testid="stAlert"]').inner_text()
    assert "Valor já em uso: name = Bia" in alert
    ui.screenshot(page, "crud_browser_refused")
    assert {r["id"]: r["name"] for r in people.rows()}[ana] == "Ana Maria"
    page.keyboard.press("Escape")
    ui.wait_idle(page)

    # Add a row: it is selected afterwards.
    press(page, ui, "new")
    dialog(page).get_by_label("name").fill("Duda")
    dialog(page).get_by_label("email").fill("duda@example.com")
    confirm(page, ui, "Confirmar")
    duda = {r["name"]: r["id"] for r in people.rows()}["Duda"]
    assert selected_ids(page) == [duda]
    assert {r["name"]: r["born"] for r in people.rows()}["Duda"] is None

    # View it: nothing can be typed, "Sair" writes nothing.
    press(page, ui, "view")
    assert dialog(page).get_by_label("name").is_disabled()
    confirm(page, ui, "Sair")
    assert len(people.rows()) == 4

    # Delete it: the row before it in id order is selected.
    press(page, ui, "del")
    confirm(page, ui, "Confirmar Exclusão")
    assert duda not in {r["id"] for r in people.rows()}
    assert selected_ids(page) == [caio]
    ui.screenshot(page, "crud_browser_after_delete")


def test_two_tabs_editing_one_row_keep_each_others_edits(people, people_app, page, ui):
    teo = people.add(name="Teo", email="teo@example.com", age=40, wakes=dt.time(6, 30, 15))
    first, second = page, page.context.new_page()
    for tab in (first, second):
        tab.goto(people_app)
        settle(tab, ui)
        press(tab, ui, "upd")

    # Each tab saves what it changed; the other's fields stay as the other left them, and a field
    # both changed is the last save's.
    dialog(first).get_by_label("email").fill("teodoro@example.com")
    dialog(first).get_by_label("age").fill("41")
    confirm(first, ui, "Salvar")
    dialog(second).get_by_label("name").fill("Teodoro")
    dialog(second).get_by_label("age").fill("39")
    ui.screenshot(second, "crud_second_tab_edit")
    confirm(second, ui, "Salvar")
    [row] = people.rows()
    assert (row["name"], row["email"], row["age"]) == ("Teodoro", "teodoro@example.com", 39)
    assert row["wakes"] == dt.time(6, 30, 15)

    # A hurried double press saves once, as typed.
    press(second, ui, "upd")
    dialog(second).get_by_label("name").fill("Teo Silva")
    dialog(second).get_by_role("button", name=re.compile("Salvar")).dblclick()
    ui.wait_idle(second)
    [row] = people.rows()
    assert (row["name"], row["email"], row["age"]) == ("Teo Silva", "teodoro@example.com", 39)
    assert second.locator('[data-testid="stException"]').count() == 0

    # Deleted in one tab while the other edits it: a clear error, and what was typed stays.
    press(first, ui, "upd")
    dialog(first).get_by_label("name").fill("Teo Souza")
    press(second, ui, "del")
    confirm(second, ui, "Confirmar Exclusão")
    assert people.rows() == []
    dialog(first).get_by_role("button", name=re.compile("Salvar")).click()
    ui.wait_idle(first)
    alert = dialog(first).locator('[data-testid="stAlert"]').inner_text()
    assert f"O registro {teo} não existe mais" in alert and "Nada foi gravado" in alert
    assert dialog(first).get_by_label("name").input_value() == "Teo Souza"
    assert people.rows() == []
    ui.screenshot(first, "crud_saved_after_delete")
