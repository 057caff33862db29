"""The trigger page in Chromium: a trigger made in the record form, its code written as a draft
(red for its author, orange for another) that does not run, committed so that it runs, its
history; export, delete, import; files that are not of a trigger."""

import json
import re

import pytest
from browser import browsing as ui
from harness import signed_user
from utils.library import triggers as triggers_module
from utils.library.db import Db

from .trigger_helpers import RECORD, plain, stored

pytestmark = pytest.mark.browser

BUTTON = '[class~="st-key-_df_utils-library-crud_triggers_btn_{}_"] button'
UPLOAD = '[data-testid="stSidebar"] input[type="file"]'


def name_cell(page, text):
    return ui.grid_rows(page).filter(has_text=text).locator('[col-id="Name"]').inner_html()


def refresh(page):
    page.locator(BUTTON.format("refresh")).click()
    ui.settle(page)


def upload(page, path):
    page.locator(UPLOAD).set_input_files(str(path))
    ui.settle(page)


def add_item(name):
    triggers_module.forget()  # the page's process changed the triggers; this one reads them again
    Db().insert("trg_items", {"name": name, "qty": 1})


def test_a_trigger_from_the_record_form_to_its_file_and_back(
    triggers, items, installation, app_server, page, tmp_path
):
    me = signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")["id"]
    other = signed_user(installation, "bia@x.com", "developer", "Bia")["id"]
    # Another trigger, so that a row can still be selected once ours is deleted.
    triggers.add("trg_outra", "pass", "after_insert", name="outra", publicid="")
    ui.log_in(page, app_server, "raiz", "segredo")
    page.goto(f"{app_server}/triggers")
    ui.settle(page)
    ui.screenshot(page, "triggers_page")

    # The record, through the page's record form.
    page.locator(BUTTON.format("new")).click()
    ui.wait_idle(page)
    form = ui.dialog(page)
    form.get_by_label("connectionname", exact=True).fill("postgresql")
    form.get_by_label("tablename", exact=True).fill(items)
    form.get_by_label("triggername", exact=True).fill("registra <itens>")
    form.get_by_label("publicid", exact=True).fill("TR-1")
    form.get_by_text("after_insert", exact=True).click()
    ui.screenshot(page, "triggers_record_form")
    form.get_by_role("button", name=re.compile("Confirmar")).click()
    ui.settle(page)
    [row] = triggers.rows("select * from triggers where publicid = 'TR-1'")
    assert (row["after_insert"], row["active"], row["triggercode"]) == (True, True, None)

    # The code, saved as a draft: red for its author, and a draft does not run.
    ui.choose(page, "registra")
    page.locator(ui.key("btn_edit")).click()
    ui.settle(page)
    editor = ui.dialog(page)
    editor.get_by_text("Table: trg_items").wait_for()
    editor.get_by_text("parameters values: conn, action=[INSERT,UPDATE,DELETE]").wait_for()
    ui.type_code(page, RECORD)
    ui.screenshot(page, "triggers_editor")
    editor.get_by_role("button", name=re.compile("Save and close")).click()
    ui.settle(page)
    saved = triggers.rows("select * from triggers where id = %s", row["id"])[0]
    assert plain(saved["tmptriggercode"]) == RECORD and saved["triggercode"] is None
    assert saved["users_editing_id"] == me
    assert 'color="red"' in name_cell(page, "registra") and "&lt;itens&gt;" in name_cell(
        page, "registra"
    )
    ui.screenshot(page, "triggers_draft_red")
    add_item("rascunho")
    assert triggers.log() == []
    triggers.rows(
        "update triggers set users_editing_id = %s where id = %s returning id", other, row["id"]
    )
    refresh(page)
    assert 'color="orange"' in name_cell(page, "registra")

    # The dialog's heading carries the mark, the name escaped.
    ui.choose(page, "registra")
    page.locator(ui.key("btn_edit")).click()
    ui.settle(page)
    heading = ui.dialog(page).locator('[data-testid="stMarkdownContainer"]', has_text="Name :")
    assert heading.locator('font[color="orange"] b').inner_text() == "registra <itens>"
    ui.screenshot(page, "triggers_editor_orange")
    ui.dialog(page).get_by_role("button", name=re.compile("Close")).click()
    ui.settle(page)

    # Committed: the draft is the live code, the mark is gone, a save point is kept; it runs.
    ui.choose(page, "registra")
    page.locator(ui.key("ssaveponints")).click()
    ui.settle(page)
    committed = triggers.rows("select * from triggers where id = %s", row["id"])[0]
    assert plain(committed["triggercode"]) == RECORD and committed["tmptriggercode"] is None
    assert committed["users_editing_id"] == me
    assert "font" not in name_cell(page, "registra")
    [point] = triggers.rows("select * from triggers_savepoints where trigger_id = %s", row["id"])
    [snapshot] = json.loads(point["jsonsavepoints"])
    assert snapshot["tmptriggercode"] == "null" and snapshot["id"] == row["id"]
    add_item("lápis")
    [seen] = triggers.log()
    assert (seen["event"], seen["new"]["name"]) == ("AFTER", "lápis")

    history = ui.open_history(page)
    history.frame_locator(ui.ACE).first.get_by_text("trg_seen").wait_for()
    ui.screenshot(page, "triggers_history")
    history.get_by_label("Close").click()
    ui.settle(page)

    # Exported with a draft pending: the file is named by the bare name.
    triggers.rows(
        "update triggers set tmptriggercode = 'pass' where id = %s returning id", row["id"]
    )
    refresh(page)
    ui.choose(page, "registra")
    with page.expect_download() as download:
        page.locator(ui.key("download_trigger")).click()
    # (The browser itself turns the < and > of a file name into _.)
    assert download.value.suggested_filename == "qorva_triggers_registra _itens__TR-1.json"
    exported = tmp_path / "registra.json"
    download.value.save_as(exported)
    [line] = json.loads(exported.read_text())
    assert "id" not in line and "users_editing_id" not in line
    assert line["triggercode"] == committed["triggercode"] and line["tmptriggercode"] == "pass"
    assert list(line) == [
        "connectionname", "tablename", "triggername", "before_insert", "before_update",
        "before_delete", "after_insert", "after_update", "after_delete", "publicid", "active",
        "triggercode", "tmptriggercode", "date_last_edit",
    ]  # fmt: skip

    # Deleted, then imported back from its file.
    page.locator(BUTTON.format("del")).click()
    ui.wait_idle(page)
    ui.dialog(page).get_by_role("button", name=re.compile("Confirmar Exclusão")).click()
    ui.settle(page)
    assert triggers.rows("select id from triggers where publicid = 'TR-1'") == []
    ui.choose(page, "outra")
    upload(page, exported)
    [back] = triggers.rows("select * from triggers where publicid = 'TR-1'")
    assert (back["triggername"], back["triggercode"], back["tmptriggercode"]) == (
        "registra <itens>",
        committed["triggercode"],
        "pass",
    )
    refresh(page)
    assert ui.grid_rows(page).filter(has_text="registra").count() == 1
    ui.screenshot(page, "triggers_imported")

    # Again with an id and an editor of its own: both are dropped, the row is updated in place.
    again = tmp_path / "de_novo.json"
    again.write_text(json.dumps([{**line, "id": 999, "users_editing_id": other, "active": False}]))
    ui.choose(page, "outra")
    upload(page, again)
    [updated] = triggers.rows("select * from triggers where publicid = 'TR-1'")
    assert (updated["id"], updated["active"], updated["users_editing_id"]) == (
        back["id"],
        False,
        back["users_editing_id"],
    )

    # A blank public id finds nothing: a new trigger, the one with a blank public id untouched.
    blank = tmp_path / "sem_id.json"
    blank.write_text(json.dumps([{**line, "publicid": "", "triggername": "nova"}]))
    upload(page, blank)
    assert [
        r["triggername"] for r in triggers.rows("select * from triggers where publicid = ''")
    ] == [
        "outra",
        "nova",
    ]

    # A key that is no column of triggers: not a trigger file, and that line is not written.
    foreign = tmp_path / "tarefa.json"
    foreign.write_text(json.dumps([{**line, "publicid": "X-9", "command": "return 1"}]))
    upload(page, foreign)
    page.get_by_text("Json não parece ser de uma trigger").wait_for()
    ui.screenshot(page, "triggers_not_a_trigger")
    assert triggers.rows("select id from triggers where publicid = 'X-9'") == []
    assert [r["name"] for r in stored()] == ["rascunho", "lápis"]

    # Code enciphered under another installation's key: shown as an error, and never saved over.
    triggers.add(items, "{CRYPT2}|\nde outra instalação", name="alheia")
    page.locator(UPLOAD).set_input_files([])
    ui.settle(page)
    refresh(page)
    ui.choose(page, "alheia")
    page.locator(ui.key("btn_edit")).click()
    ui.settle(page)
    ui.dialog(page).get_by_text("Não foi possível decifrar o código armazenado").wait_for()
    assert ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)")).is_disabled()
    ui.screenshot(page, "triggers_unreadable_code")
    ui.dialog(page).get_by_role("button", name=re.compile("Close")).click()
    ui.settle(page)
    [kept] = triggers.rows("select * from triggers where triggername = 'alheia'")
    assert (kept["triggercode"], kept["tmptriggercode"]) == ("{CRYPT2}|\nde outra instalação", None)
