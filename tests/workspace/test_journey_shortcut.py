"""Ctrl+S on the widget form of the editor, in Chromium: a second press made while the first
one's save is under way is for the button shown when it went down, and for no other."""

import json
import re

import pytest
from browser.browsing import log_in

from .conftest import ui
from .test_journey import choose_row, editor_after, insert, open_studio, put, settle

pytestmark = pytest.mark.browser


@pytest.fixture
def writes(store):
    """The statements that change dashboard_widget, counted by kind as the database runs them."""
    store.run("create table widget_writes (kind text)")
    store.run(
        "create function count_widget_write() returns trigger language plpgsql as $$ "
        "begin insert into widget_writes values (tg_op); return null; end $$"
    )
    store.run(
        "create trigger count_widget_write after insert or update or delete on dashboard_widget "
        "for each row execute function count_widget_write()"
    )
    yield lambda: sorted(r["kind"] for r in store.rows("select kind from widget_writes"))
    store.run("drop trigger count_widget_write on dashboard_widget")
    store.run("drop function count_widget_write()")
    store.run("drop table widget_writes")


def widget_nome_chosen(store, app_server, fresh):
    """The studio of a dashboard with widget "nome", chosen: its form shows "Save (Ctrl+S)"."""
    page, dashboard = open_studio(
        store, app_server, fresh, "Atalho", "nome", "text_input", {"label": '"Nome"'}
    )
    choose_row(page, "nome")
    page.get_by_role("button", name="Save (Ctrl+S)").wait_for()
    return page, dashboard


@pytest.mark.parametrize("gap", [0, 400])
def test_ctrl_s_twice_on_add_adds_once_and_saves_nothing_else(
    gap, store, writes, app_server, fresh
):
    """The second Ctrl+S goes down while "Add" is shown; the form comes back as the new
    widget's, whose button is "Save": that press is not given to it."""
    store.user("superadmin", "superadmin", "Super", password="raiz")
    dashboard = store.dashboard("Atalho", group="G")
    page = fresh()
    log_in(page, app_server, "superadmin", "raiz")
    page.goto(f"{app_server}/widget_studio?id={dashboard}")
    settle(page)
    insert(page, "text_input")
    put(page, "Label (str)", '"Nome"')
    page.keyboard.press("Control+s")
    page.wait_for_timeout(gap)
    page.keyboard.press("Control+s")
    settle(page)
    page.wait_for_timeout(1500)
    settle(page)
    ui.screenshot(page, f"widget_form_shortcut_after_add_{gap}")
    assert store.widgets(dashboard, "type") == [("text_input",)]
    page.get_by_role("button", name="Save (Ctrl+S)").wait_for()
    assert writes() == ["INSERT"]


# The buttons of the list that change the form's mode, by the icon they show, and the form's
# button then.
OTHER_MODES = [
    ("delete", "Delete (Ctrl+S)"),
    ("add", "Add (Ctrl+S)"),
    ("content_copy", "Add (Ctrl+S)"),
]


@pytest.mark.parametrize("icon, button", OTHER_MODES, ids=[icon for icon, _ in OTHER_MODES])
def test_ctrl_s_for_save_pressed_as_the_form_changes_mode_writes_nothing(
    icon, button, store, writes, app_server, fresh
):
    """A user types into the form's code editor, presses a button of the list that opens the
    form in another mode, and Ctrl+S at once, while "Save" is still shown. The first press is
    held for the editor's text; by the time Ctrl+S has its turn the form asks "Delete" or "Add":
    that is not the button it was pressed for, and it is pressed by no other."""
    page, dashboard = widget_nome_chosen(store, app_server, fresh)
    made = writes()  # the row above
    editor_after(page, "Python code before").locator(".ace_content").click()
    page.keyboard.type("x = 1", delay=5)  # not yet reported as the button is pressed
    page.locator("button").filter(has_text=re.compile(f"^{icon}$")).first.click()
    page.keyboard.press("Control+s")
    settle(page)
    page.wait_for_timeout(1500)
    settle(page)
    ui.screenshot(page, f"widget_form_shortcut_save_then_{icon}")
    assert store.widgets(dashboard) == [("nome", 1)]
    assert writes() == made
    page.get_by_role("button", name=button).wait_for()  # the form the user asked for


def code_before(page):
    editor = editor_after(page, "Python code before").locator("#ace-editor")
    return editor.evaluate("e => e.env.editor.getValue()")


@pytest.mark.parametrize("icon, button", OTHER_MODES[::2], ids=["delete", "copy"])
def test_text_typed_and_not_saved_stays_in_its_own_form(icon, button, store, app_server, fresh):
    """Typed into a widget's "Python code before" and not saved, then the list's delete or copy
    pressed at once: the form of the other mode shows the widget as stored, and a copy added from
    it takes the stored code, not what the widget's own form holds unsaved."""
    page, dashboard = widget_nome_chosen(store, app_server, fresh)
    editor_after(page, "Python code before").locator(".ace_content").click()
    page.keyboard.type("x = 1", delay=5)
    page.locator("button").filter(has_text=re.compile(f"^{icon}$")).first.click()
    page.get_by_role("button", name=button).wait_for()
    settle(page)
    ui.screenshot(page, f"widget_form_unsaved_then_{icon}")
    assert code_before(page) == ""
    page.get_by_role("button", name=button).click()
    settle(page)
    page.wait_for_timeout(1000)
    settle(page)
    codes = [json.loads(code) for (code,) in store.widgets(dashboard, "widgetcode")]
    if icon == "delete":
        assert codes == []
    else:
        source, copy = codes
        assert source == {"label": '"Nome"'}
        assert copy["label"] == '"Nome"' and copy.get("before", "") == ""
