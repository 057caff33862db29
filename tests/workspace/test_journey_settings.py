"""The editor in Chromium with settings a person may leave awkward: a negative grid height, and
a search across dashboards after a search in one."""

import pytest

from .test_journey import GRID, log_in, settle
from .test_journey_order import look, no_error, row, tick, ticked

pytestmark = pytest.mark.browser


def headers(page):
    cells = page.frame_locator(GRID).first.locator(".ag-header-cell-text")
    cells.first.wait_for()
    return cells.all_inner_texts()


def search(page, text):
    box = page.get_by_placeholder("Search in widgets")
    box.fill(text)
    box.press("Enter")
    settle(page)


def test_a_negative_height_and_a_search_across_dashboards(store, app_server, fresh):
    me = store.user("superadmin", "superadmin", "Super", password="raiz")
    store.rows(
        "insert into param (key, value) values (%s, '-50')", (f"sys_editor_grid_height_{me}",)
    )
    here = store.dashboard("Aqui", group="G")
    for name in ("w_nome", "w_idade"):
        store.widget(here, name)
    store.widget(store.dashboard("Ali", group="G"), "w_outro")

    page = fresh()
    log_in(page, app_server, "superadmin", "raiz")
    page.goto(f"{app_server}/widget_studio?id={here}")
    settle(page)
    assert page.get_by_label("Height of grid").input_value() == "-50"
    tick(page, "w_nome")
    name = page.get_by_label("Name", exact=True)  # in the form's folded properties
    name.wait_for(state="attached")
    assert name.input_value() == "w_nome"
    look(page, "editor_negative_height")
    no_error(page)

    search(page, "w")
    assert headers(page)[:2] == ["TP", "Label"]
    search(page, "*w")
    assert headers(page)[0] == "Dash"
    outro = row(page, "w_outro")
    outro.wait_for()
    box = outro.locator(".ag-selection-checkbox")
    assert box.is_visible()
    frame = page.locator(GRID).first.bounding_box()
    place = box.bounding_box()
    assert frame["x"] <= place["x"] and place["x"] + place["width"] <= frame["x"] + frame["width"]
    box.click()
    settle(page)
    assert ticked(page) == {"w_outro"}
    no_error(page)
    look(page, "editor_search_across_dashboards")
