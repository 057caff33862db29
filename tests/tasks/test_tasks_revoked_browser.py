"""The task dialog in Chromium, left open by a developer whose access is taken away meanwhile:
its Save stores nothing, and the tab shows the login form or the page's refusal."""

import re

import pytest
from browser import browsing as ui
from harness import enciphered, plain, signed_user
from playwright.sync_api import expect

pytestmark = pytest.mark.browser

REVOCATIONS = {
    "deactivation": ("update users set active = false where id = %s", None),
    "demotion": (
        "update users set type = 'user' where id = %s",
        "Ops! Somente administradores e desenvolvedores podem acessar essa página.",
    ),
}


@pytest.mark.parametrize("revocation", REVOCATIONS)
def test_an_open_dialog_of_a_revoked_developer_saves_nothing(
    tasks, installation, app_server, page, revocation
):
    developer = signed_user(
        installation, f"dev-{revocation}@x.com", "developer", "Dev", password="segredo"
    )
    if not tasks.value("select 1 from users where lower(login) = 'superadmin' and active"):
        signed_user(installation, "superadmin", "superadmin", "superadmin")  # past the first start
    task = tasks.create("soma", code=enciphered("return 0"), parameters="a")
    ui.log_in(page, app_server, developer["login"], "segredo")
    ui.open_row_editor(page, f"{app_server}/tasks", "soma")
    save = ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)"))
    ui.retype(page, "return 1")
    ui.press(page, save)
    ui.settle(page)
    stored = tasks.task(task)
    assert plain(stored["tmpcommand"]) == "return 1"  # the dialog saves while access holds

    statement, refusal = REVOCATIONS[revocation]
    ui.retype(page, "return 2")
    ui.dialog(page).get_by_label("Parameters").fill("b")
    ui.dialog(page).get_by_label("Parameters").press("Enter")
    ui.settle(page)
    tasks.run(statement, developer["id"])
    ui.press(page, save)
    ui.settle(page)
    if refusal is None:
        expect(page.get_by_label("Identificação")).to_be_visible()
    else:
        expect(page.get_by_text(refusal)).to_be_visible()
    assert ui.dialog(page).count() == 0
    ui.screenshot(page, f"tasks_dialog_revoked_{revocation}")
    now = tasks.task(task)
    assert (now["tmpcommand"], now["tmpparameters"]) == (
        stored["tmpcommand"],
        stored["tmpparameters"],
    )
