"""The widget form and the code dialog in Chromium: the code editors and the select boxes that
take typed values, as a person uses them."""

import json
import re
from pathlib import Path

import pytest

pytestmark = pytest.mark.browser

APPS = Path(__file__).resolve().parent / "apps"
ACE = 'iframe[title="streamlit_ace.streamlit_ace"]'
GRID = 'iframe[title="st_aggrid.AgGrid.agGrid"]'


@pytest.fixture
def form_app(installation, tmp_path, harness):
    with harness.AppProcess(
        APPS / "browser_form.py", installation.home, tmp_path / "form.log"
    ) as app:
        yield app.base


def open_page(page, ui, base, **query):
    page.goto(base + "/?" + "&".join(f"{k}={v}" for k, v in query.items()))
    ui.wait_idle(page)
    page.wait_for_timeout(500)
    ui.wait_idle(page)


def type_code(page, ui, editor, text):
    """Replaces the text of a code editor by typing, as a person does."""
    content = editor.locator(".ace_content")
    content.click()
    page.keyboard.press("Control+A")
    page.keyboard.press("Delete")
    page.keyboard.type(text)
    page.wait_for_timeout(700)  # the editor reports what it holds
    ui.wait_idle(page)


def choose(page, ui, label, option):
    page.get_by_role("combobox", name=label, exact=True).click()
    page.keyboard.type(option)
    page.get_by_role("option", name=option, exact=True).click()
    ui.wait_idle(page)


def type_choice(page, ui, label, text):
    box = page.get_by_role("combobox", name=label, exact=True)
    box.click()
    page.keyboard.type(text)
    page.keyboard.press("Enter")
    ui.wait_idle(page)


def test_a_query_widget_made_edited_and_coded_in_the_browser(board, form_app, page, ui):
    dashboard, _ = board.dashboard()
    open_page(page, ui, form_app, dashboard=dashboard, mode="CREATION", kind="sql", sequence=1)
    choose(page, ui, "Pdatabase (database)", "postgresql")
    type_code(page, ui, page.frame_locator(ACE).first, "select 1 as n")
    ui.screenshot(page, "widget-form-new-query")
    page.get_by_role("button", name="Add (Ctrl+S)").click()
    ui.wait_idle(page)
    page.wait_for_timeout(500)
    (row,) = board.widgets(dashboard)
    code = json.loads(row["widgetcode"])
    assert (row["name"], code["pdatabase"], code["sql"], code["ttl"]) == (
        "df_1",
        "postgresql",
        "select 1 as n",
        "",
    )

    open_page(page, ui, form_app, dashboard=dashboard, mode="UPDATE", id=row["id"])
    assert "select 1 as n" in page.frame_locator(ACE).first.locator(".ace_content").inner_text()
    page.get_by_text("Qorva Properties").click()  # closed while editing
    type_choice(page, ui, "Container", "meus_cols")
    type_choice(page, ui, "Session state (bool)", "st.session_state.get('x')")
    ui.screenshot(page, "widget-form-edit-query")
    page.get_by_role("button", name="Save (Ctrl+S)").click()
    ui.wait_idle(page)
    page.wait_for_timeout(500)
    row = board.get(row["id"])
    assert row["masterwidget"] == "meus_cols"
    assert json.loads(row["widgetcode"])["session_state"] == "st.session_state.get('x')"

    open_page(page, ui, form_app, dashboard=dashboard, code=row["id"])
    page.frame_locator(GRID).last.locator(
        ".ag-row-selected"
    ).wait_for()  # the browser reported its row
    ui.wait_idle(page)
    page.get_by_role("button", name="Código").click()
    ui.wait_idle(page)
    dialog = page.locator('[role="dialog"]')
    dialog.get_by_text("SQL code").wait_for()
    type_code(page, ui, dialog.frame_locator(ACE).first, "select 2 as n")
    ui.screenshot(page, "widget-code-dialog")
    dialog.get_by_role("button", name="Save and close").click()
    ui.wait_idle(page)
    page.wait_for_timeout(500)
    assert not page.locator('[role="dialog"]').count()
    assert json.loads(board.get(row["id"])["widgetcode"])["sql"] == "select 2 as n"


def test_the_wizard_opens_over_the_form(board, form_app, page, ui):
    dashboard, _ = board.dashboard()
    open_page(page, ui, form_app, dashboard=dashboard, mode="CREATION", kind="sql", sequence=1)
    page.get_by_role("button", name="Wizard").click()
    ui.wait_idle(page)
    dialog = page.locator('[role="dialog"]')
    dialog.get_by_text("SQL Wizard").wait_for()
    choose(page, ui, "Conexão", "postgresql")
    choose(page, ui, "Tabela principal", "dashboard")
    dialog.get_by_role("tab", name="Joins").wait_for()
    ui.screenshot(page, "sql-wizard")


def test_a_pasted_nul_is_refused_and_a_stored_one_loses_no_parameter(board, form_app, page, ui):
    kept = {"pdatabase": "postgresql", "ttl": "60"}
    dashboard, (widget,) = board.dashboard(
        [{"name": "df", "type": "sql", "widgetcode": {**kept, "sql": "select 1"}}]
    )
    stored = board.get(widget)["widgetcode"]
    open_page(page, ui, form_app, dashboard=dashboard, mode="UPDATE", id=widget)
    content = page.frame_locator(ACE).first.locator(".ace_content")
    content.click()
    page.keyboard.press("Control+A")
    page.keyboard.insert_text("select 'a\x00b' as n")  # pasted, NUL and all
    page.wait_for_timeout(700)
    ui.wait_idle(page)
    page.get_by_role("button", name="Save (Ctrl+S)").click()
    refusal = page.get_by_text("O parâmetro sql tem um caractere NUL")
    refusal.wait_for()
    refusal.scroll_into_view_if_needed()
    ui.screenshot(page, "widget-form-nul-refused")
    assert board.get(widget)["widgetcode"] == stored

    # A NUL stored before: the code dialog still shows the query, and saving keeps the rest.
    board.run(
        "update dashboard_widget set widgetcode = %s where id = %s",
        json.dumps({**kept, "sql": "select 'a\x00b' as n"}),
        widget,
    )
    open_page(page, ui, form_app, dashboard=dashboard, code=widget)
    page.frame_locator(GRID).last.locator(".ag-row-selected").wait_for()
    ui.wait_idle(page)
    page.get_by_role("button", name="Código").click()
    ui.wait_idle(page)
    dialog = page.locator('[role="dialog"]')
    dialog.get_by_text("SQL code").wait_for()
    assert "select 'a" in dialog.frame_locator(ACE).first.locator(".ace_content").inner_text()
    type_code(page, ui, dialog.frame_locator(ACE).first, "select 2 as n")
    ui.screenshot(page, "widget-code-dialog-stored-nul")
    dialog.get_by_role("button", name="Save and close").click()
    ui.wait_idle(page)
    page.wait_for_timeout(500)
    assert json.loads(board.get(widget)["widgetcode"]) == {**kept, "sql": "select 2 as n"}


# The clicks the shortcut gives (untrusted ones), by the text of the button clicked.
RECORD_PRESSES = """() => {
  window.__presses = [];
  window.addEventListener('click', (e) => {
    const b = e.target.closest && e.target.closest('button');
    if (b && !e.isTrusted) window.__presses.push(b.innerText.trim());
  }, true);
}"""
SHORTCUT_KEY = """() => [...document.querySelectorAll('[class*="st-key-ctrl_s_"]')].map(
  (e) => [...e.classList].find((c) => c.startsWith('st-key-ctrl_s_')))"""


def test_ctrl_s_presses_the_button_of_each_mode_of_the_form(board, form_app, page, ui):
    """In every mode the form's button has a key of its own, and Ctrl+S presses that button:
    it adds, saves, deletes or only shows (what was typed is not stored), as the pointer would."""
    dashboard, (shown, kept, changed, removed) = board.dashboard(
        [
            {"name": name, "type": "text_input", "widgetcode": {"label": '"antes"'}}
            for name in ("w_ver", "w_fica", "w_muda", "w_sai")
        ]
    )

    def label(widget):
        return json.loads(board.get(widget)["widgetcode"])["label"]

    cases = [
        (
            "CREATION",
            {"kind": "text_input"},
            "Add (Ctrl+S)",
            lambda: len(board.widgets(dashboard)) == 5,
        ),
        ("UPDATE", {"id": changed}, "Save (Ctrl+S)", lambda: label(changed) == '"depois"'),
        (
            "UPDATEONLY",
            {"id": kept},
            "Save and continue (Ctrl+S)",
            lambda: label(kept) == '"depois"',
        ),
        ("DELETE", {"id": removed}, "Delete (Ctrl+S)", lambda: board.get(removed) is None),
        ("VIEW", {"id": shown}, "View (Ctrl+S)", lambda: label(shown) == '"antes"'),
    ]
    keys = set()
    for mode, query, button, stored in cases:
        open_page(page, ui, form_app, dashboard=dashboard, mode=mode, sequence=5, **query)
        ui.screenshot(page, f"widget-form-shortcut-{mode.lower()}")
        if mode in ("UPDATE", "UPDATEONLY", "VIEW"):
            field = page.get_by_label("Label (str)", exact=True)
            field.fill('"depois"')  # still focused: the shortcut hands it over
        (key,) = page.evaluate(SHORTCUT_KEY)
        keys.add(key)
        page.evaluate(RECORD_PRESSES)
        page.keyboard.press("Control+s")
        ui.wait_idle(page)
        page.wait_for_timeout(500)
        ui.wait_idle(page)
        pressed = page.evaluate("() => window.__presses")
        assert [re.sub(r"^[a-z_]+\s+", "", text) for text in pressed] == [button], mode  # no icon
        assert stored(), mode
    assert len(keys) == len(cases)
