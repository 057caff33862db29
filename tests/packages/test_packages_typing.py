"""A package object's code editor in Chromium: what is saved is what it shows, however fast the
user is, and an edit dismissed with its dialog is gone."""

import pytest
from browser import browsing as ui
from harness import app_server, signed_user

pytestmark = pytest.mark.browser
__all__ = ["app_server"]


def script(a, object):
    return a.rows("select textofscript from packages_objects where id = %s", (object,))[0][
        "textofscript"
    ]


def test_the_object_editor_saves_what_it_shows(a, installation, app_server, page):
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    package = a.insert("packages", name="Vendas", version="1.0")
    object = a.insert(
        "packages_objects", packges_id=package, type="SQL", sequence=1, textofscript="select 0"
    )
    ui.log_in(page, app_server, "raiz", "segredo")
    page.goto(f"{app_server}/packages")
    ui.settle(page)
    page.get_by_text("Package Generator").click()
    ui.settle(page)
    ui.choose(page, "Vendas")
    ui.choose(page, "SQL", grid=1)

    def open_object():
        page.get_by_role("button", name="edit").last.click()
        ui.settle(page)

    def save():
        ui.dialog(page).get_by_role("button", name="save").click()
        ui.settle(page)

    # Saved 50 ms after the last key.
    open_object()
    ui.retype(page, "select 1")
    page.wait_for_timeout(50)
    save()
    assert script(a, object) == "select 1"

    # Typed, dismissed, opened again: the stored text is shown and saved.
    ui.choose(page, "SQL", grid=1)
    open_object()
    ui.retype(page, "select 2")
    page.wait_for_timeout(600)
    ui.dialog(page).get_by_role("button", name="Close").click()
    ui.settle(page)
    open_object()
    ui.dialog(page).frame_locator(ui.ACE).first.get_by_text("select 1").wait_for()
    ui.screenshot(page, "packages_object_reopened")
    save()
    assert script(a, object) == "select 1"
