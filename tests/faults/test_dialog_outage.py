"""The system database stops under an open editor dialog: a save says so at the top of the dialog,
which stays open with the typed text in its editor, and the same press stores that text once the
database is back."""

import re
import tomllib
from dataclasses import dataclass

import pytest
from utils.library.crypt import CODE_PREFIX, decrypt_string, string_to_32_bytes

from .conftest import ui

pytestmark = pytest.mark.browser

LOST = "O banco de dados do sistema não responde. Tente de novo em instantes."
TRACEBACK = '[data-testid="stException"]'
SAVE = re.compile(r"Save \(Ctrl\+S\)")


@dataclass
class Dialog:
    name: str
    page: str  # the page, and the row whose editor is opened
    row: str
    stored: str  # the stored draft: its table and column
    editor: int = 0
    tab: str | None = None  # a view of the dialog to choose first


DIALOGS = [
    Dialog("task", "tasks", "registra", "tasks.tmpcommand"),
    Dialog("trigger", "triggers", "vigia", "triggers.tmptriggercode"),
    Dialog("report body", "reports", "vendas", "report.tmpbodyhtml", editor=1, tab="Report Body"),
]


def stored_text(world, home, dialog):
    table, column = dialog.stored.split(".")
    [row] = world.rows(f"select {column} as text from {table}")
    text = row["text"]
    if text is None or not text.startswith(CODE_PREFIX):
        return text
    secrets = tomllib.loads((home / ".streamlit" / "secrets.toml").read_text(encoding="utf-8"))
    key = string_to_32_bytes(secrets["qorva"]["code_key"])
    return decrypt_string(text[len(CODE_PREFIX) :], key)


def in_sight(locator) -> bool:
    """Whether the element is what the user sees at its place: not hidden under a dialog."""
    return locator.evaluate(
        "e => { const r = e.getBoundingClientRect();"
        " const at = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
        " return !!at && (e.contains(at) || at.contains(e)); }"
    )


@pytest.mark.parametrize("dialog", DIALOGS, ids=lambda d: d.name)
def test_a_save_while_the_database_is_down_keeps_the_text_and_works_after(
    world, homes, serve, fresh, dialog
):
    world.user("chefe", "dele")
    world.task("registra")
    world.insert(
        "triggers",
        connectionname="postgresql",
        tablename="report",
        triggername="vigia",
        active=False,
        triggercode="pass",
    )
    world.insert(
        "report",
        name="vendas",
        title="Vendas",
        pageheader="topo",
        bodyhtml="corpo",
        pageorientation="portrait",
    )
    home = homes.new()
    qorva = serve(home)
    page = fresh()
    ui.log_in(page, qorva.base, "chefe", "dele")
    ui.open_row_editor(page, f"{qorva.base}/{dialog.page}", dialog.row)
    if dialog.tab:
        ui.dialog(page).get_by_text(dialog.tab).click()
        ui.settle(page)
    editor = ui.dialog(page).frame_locator(ui.ACE).nth(dialog.editor).locator("#ace-editor")
    ui.retype(page, "digitado durante a queda", dialog.editor)
    ui.settle(page)
    before = stored_text(world, home, dialog)

    world.stop()
    try:
        ui.dialog(page).get_by_role("button", name=SAVE).click()
        ui.settle(page)
        message = ui.dialog(page).get_by_text(LOST)
        message.wait_for()
        assert in_sight(message)
        assert editor.evaluate("e => e.env.editor.getValue()") == "digitado durante a queda"
        ui.screenshot(page, f"outage_{dialog.name.replace(' ', '_')}")
        # Pressed again, and with the shortcut: the dialog stays, with what was typed.
        ui.dialog(page).get_by_role("button", name=SAVE).click()
        page.keyboard.press("Control+s")
        ui.settle(page)
        assert ui.dialog(page).count() == 1
        assert message.count() == 1
        assert editor.evaluate("e => e.env.editor.getValue()") == "digitado durante a queda"
        assert page.locator(TRACEBACK).count() == 0
    finally:
        world.start()
    assert stored_text(world, home, dialog) == before

    ui.dialog(page).get_by_role("button", name=SAVE).click()
    ui.settle(page)
    assert stored_text(world, home, dialog) == "digitado durante a queda"
    assert page.locator(TRACEBACK).count() == 0
    assert ui.dialog(page).get_by_text(LOST).count() == 0
