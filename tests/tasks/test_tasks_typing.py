"""The task code editor in Chromium, as fast as a user types: what is saved is what it shows."""

import re

import pytest
from browser import browsing as ui
from harness import enciphered, plain, signed_user

pytestmark = pytest.mark.browser


def test_what_the_editor_shows_is_saved_however_fast(tasks, installation, app_server, page):
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    task = tasks.create("soma", code=enciphered("return 0"))
    ui.log_in(page, app_server, "raiz", "segredo")
    ui.open_row_editor(page, f"{app_server}/tasks", "soma")

    # Ctrl+S at once, inside the editor: the draft is written, the browser's dialog never opens.
    ui.retype(page, "return 1")
    page.keyboard.press("Control+s")
    ui.settle(page)
    assert plain(tasks.task(task)["tmpcommand"]) == "return 1"

    # "Save" 50 ms after the last key.
    ui.retype(page, "return 2")
    page.wait_for_timeout(50)
    ui.press(page, ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)")))
    ui.settle(page)
    assert plain(tasks.task(task)["tmpcommand"]) == "return 2"

    # "Save and close" at once: closed, and the typed code kept.
    ui.retype(page, "return 3")
    ui.press(page, ui.dialog(page).get_by_role("button", name=re.compile("Save and close")))
    ui.settle(page)
    assert ui.dialog(page).count() == 0
    assert plain(tasks.task(task)["tmpcommand"]) == "return 3"

    # Typed, closed without saving, opened again: the stored draft is shown and saved.
    ui.choose(page, "soma")
    ui.press(page, page.locator(ui.key("btn_edit")))
    ui.settle(page)
    ui.retype(page, "return 4")
    ui.press(page, ui.dialog(page).get_by_role("button", name=re.compile(":?Close$")))
    ui.settle(page)
    ui.press(page, page.locator(ui.key("btn_edit")))
    ui.settle(page)
    ui.dialog(page).frame_locator(ui.ACE).first.get_by_text("return 3").wait_for()
    ui.press(page, ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)")))
    ui.settle(page)
    assert plain(tasks.task(task)["tmpcommand"]) == "return 3"
