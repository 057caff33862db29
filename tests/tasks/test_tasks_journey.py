"""The task page in Chromium: a task made in the record form, its code written as a draft (red
for its author, orange for another), found by its code, committed, its history; a schedule run
as a test; API grants; export, delete, import; the blocked windows edited twice and saved."""

import json
import re

import pytest
from browser import browsing as ui
from harness import plain, signed_user

pytestmark = pytest.mark.browser

TASKS_BUTTON = '[class~="st-key-_df_utils-library-crud_tasks_btn_{}_"] button'
SCHEDULES_BUTTON = '[class~="st-key-_df_utils-library-crud_tasks_schedule_btn_{}_"] button'
CODE = '"""Soma a e b."""\nreturn {"total": a + b, "source": source}'

# Its text is read when the page shows the result, after the run.
AFTERWARDS = """
import streamlit as st
during = st.session_state.get("run_test_mode")
class Later:
    def __str__(self):
        return f"durante: {during}, depois: {st.session_state.get('run_test_mode', 'ausente')}"
return Later()
"""


def name_cell(page, text):
    return ui.grid_rows(page).filter(has_text=text).locator('[col-id="Proc Name"]').inner_html()


def shot(page, name):
    """A screenshot with the task grid in view."""
    page.locator(ui.GRID).first.scroll_into_view_if_needed()
    ui.screenshot(page, name)


def edit_cell(page, table, row, column, text):
    """Types into a cell of a data editor (a canvas grid): row 0 is the first data row."""
    box = table.bounding_box()
    x = box["x"] + 33 + (column + 0.5) * (box["width"] - 33) / 2
    y = box["y"] + 35 + 17 + row * 35
    page.mouse.click(x, y)
    page.wait_for_timeout(300)
    page.mouse.dblclick(x, y)  # opens the cell's editor
    page.wait_for_timeout(300)
    page.keyboard.type(text)
    page.wait_for_timeout(300)
    page.keyboard.press("Enter")
    ui.settle(page)


def test_a_task_from_the_page_to_its_file_and_back(tasks, installation, app_server, page, tmp_path):
    me = signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")["id"]
    other, namesake = (
        signed_user(installation, login, "developer", "Bia")["id"]
        for login in ("bia@x.com", "bia2@x.com")
    )
    ui.log_in(page, app_server, "raiz", "segredo")
    page.goto(f"{app_server}/tasks")
    ui.settle(page)

    # The record, through the page's record form.
    page.locator(TASKS_BUTTON.format("new")).click()
    ui.wait_idle(page)
    form = ui.dialog(page)
    form.get_by_label("title", exact=True).fill("Soma de teste")
    form.get_by_label("name", exact=True).fill("soma")
    form.get_by_label("publicid", exact=True).fill("T-1")
    form.get_by_text("active", exact=True).click()
    form.get_by_role("button", name=re.compile("Confirmar")).click()
    ui.settle(page)
    [row] = tasks.rows("select * from tasks")
    assert (row["name"], row["active"], row["command"], row["tmpcommand"]) == (
        "soma",
        True,
        None,
        None,
    )

    # The code, saved as a draft: the name turns red for its author.
    ui.choose(page, "soma")
    page.locator(ui.key("btn_edit")).click()
    ui.settle(page)
    ui.dialog(page).get_by_label("Parameters", exact=True).fill("a, b=1")
    ui.type_code(page, CODE)
    ui.screenshot(page, "tasks_editor")
    ui.dialog(page).get_by_role("button", name=re.compile("Save and close")).click()
    ui.settle(page)
    saved = tasks.task(row["id"])
    assert plain(saved["tmpcommand"]) == CODE and saved["tmpparameters"] == "a, b=1"
    assert saved["command"] is None and saved["users_editing_id"] == me
    assert 'color="red"' in name_cell(page, "soma")
    shot(page, "tasks_draft_red")
    tasks.run("update tasks set users_editing_id = %s where id = %s", other, row["id"])
    page.locator(TASKS_BUTTON.format("refresh")).click()
    ui.settle(page)
    assert 'color="orange"' in name_cell(page, "soma")
    shot(page, "tasks_draft_orange")

    # Found by its code (the draft), not by text it does not hold.
    search = page.get_by_label("Search in code")
    search.fill("a + b")
    search.press("Enter")
    ui.settle(page)
    assert ui.grid_rows(page).count() == 1
    search.fill("nada disso")
    search.press("Enter")
    ui.settle(page)
    assert ui.grid_rows(page).count() == 0
    search.fill("")
    search.press("Enter")
    ui.settle(page)

    # Committed: the live code is the draft, the mark is gone, a save point is kept.
    ui.choose(page, "soma")
    page.locator(ui.key("ssaveponints")).click()
    ui.settle(page)
    committed = tasks.task(row["id"])
    assert plain(committed["command"]) == CODE and committed["tmpcommand"] is None
    assert committed["users_editing_id"] == me
    assert "font" not in name_cell(page, "soma")
    [point] = tasks.savepoints(row["id"])
    assert json.loads(point["jsonsavepoints"])[0]["tmpcommand"] == "null"

    history = ui.open_history(page)
    assert history.get_by_label("Params").input_value() == "a, b=1"
    history.frame_locator(ui.ACE).first.get_by_text("Soma a e b.").wait_for()
    ui.screenshot(page, "tasks_history")
    history.get_by_label("Close").click()
    ui.settle(page)

    # A schedule, run from its tab as a test.
    ui.choose(page, "soma")
    page.get_by_role("tab", name="Scheduler").click()
    page.locator(SCHEDULES_BUTTON.format("new")).click()
    ui.wait_idle(page)
    form = ui.dialog(page)
    form.get_by_label("description", exact=True).fill("a cada duas horas")
    form.get_by_label("parametersvalues", exact=True).fill('{"a": 40, "b": 2}')
    form.get_by_label("hour", exact=True).fill("*/2")
    form.get_by_role("button", name=re.compile("Confirmar")).click()
    ui.settle(page)
    [schedule] = tasks.rows("select * from tasks_schedule")
    assert (schedule["tasks_id"], schedule["hour"], schedule["active"]) == (row["id"], "*/2", False)
    page.get_by_role("tab", name="Scheduler").click()
    ui.choose(page, "a cada duas horas", grid=1)
    page.locator(ui.key("btn_run_schedule")).click()
    ui.settle(page)
    page.get_by_text("'total': 42").wait_for()
    page.get_by_text("'source': 'scheduler'").wait_for()
    ui.screenshot(page, "tasks_schedule_run")

    # A test run takes the draft, and the session's run_test_mode is as it was afterwards.
    tasks.run("update tasks set tmpcommand = %s where id = %s", AFTERWARDS, row["id"])
    page.locator(ui.key("btn_run_schedule")).click()
    ui.settle(page)
    page.get_by_text("durante: True, depois: ausente").wait_for()
    tasks.run("update tasks set tmpcommand = null where id = %s", row["id"])

    # API grants: one of two users of the same name, by id.
    page.get_by_role("tab", name="Permissões de acesso API").click()
    page.get_by_role("combobox", name="Usuários", exact=True).click()
    page.get_by_role("option", name=f"Bia ({other})").click()
    page.keyboard.press("Escape")
    ui.wait_idle(page)
    ui.screenshot(page, "tasks_grants")
    page.locator(ui.key("btn_SalvarUsuarios")).click()
    ui.settle(page)
    assert tasks.rows("select users_id, usersgroups_id from tasks_security") == [
        {"users_id": other, "usersgroups_id": None}
    ]

    # Export, delete, import: the task comes back with its code and public id.
    page.get_by_role("tab", name="Principal").click()
    ui.choose(page, "soma")
    with page.expect_download() as download:
        page.locator(ui.key("download_task")).click()
    assert download.value.suggested_filename == "qorva_task_soma_T-1.json"
    exported = tmp_path / "soma.json"
    download.value.save_as(exported)
    [line] = json.loads(exported.read_text())
    assert "id" not in line and "users_editing_id" not in line and line["tmpcommand"] is None
    page.locator(TASKS_BUTTON.format("del")).click()
    ui.wait_idle(page)
    ui.dialog(page).get_by_role("button", name=re.compile("Confirmar Exclusão")).click()
    ui.settle(page)
    assert tasks.rows("select * from tasks") == []
    page.locator('[data-testid="stSidebar"] input[type="file"]').set_input_files(str(exported))
    ui.settle(page)
    [back] = tasks.rows("select * from tasks")
    assert (back["name"], back["publicid"], plain(back["command"])) == ("soma", "T-1", CODE)

    # Two lines: the first updates the task by its public id (its "id" is ignored), the second,
    # with a blank public id, is a new task.
    two = tmp_path / "duas.json"
    first = {**line, "id": 99, "title": "Soma importada"}
    second = {**line, "name": "outra", "publicid": "  "}
    two.write_text(json.dumps([first]) + "\n" + json.dumps([second]) + "\n")
    page.locator('[data-testid="stSidebar"] input[type="file"]').set_input_files(str(two))
    ui.settle(page)
    assert tasks.rows("select id, name, title from tasks order by id") == [
        {"id": back["id"], "name": "soma", "title": "Soma importada"},
        {"id": back["id"] + 1, "name": "outra", "title": "Soma de teste"},
    ]
    ui.press(page, page.locator(TASKS_BUTTON.format("refresh")))
    ui.settle(page)
    assert ui.grid_rows(page).count() == 2
    shot(page, "tasks_imported")

    # A line with a key that is no column is refused; the task stays as it was.
    bad = tmp_path / "ruim.json"
    bad.write_text(json.dumps([{**line, "id": 99, "title": "Nunca", "nao_existe": 1}]))
    page.locator('[data-testid="stSidebar"] input[type="file"]').set_input_files(str(bad))
    ui.settle(page)
    page.get_by_text("a chave 'nao_existe' não é uma coluna").wait_for()
    assert tasks.rows("select title from tasks where name = 'soma'") == [
        {"title": "Soma importada"}
    ]

    # Blocked windows: two edits in a row, both kept, saved to the file.
    page.reload()
    ui.settle(page)
    page.get_by_text("Intervalos de bloqueio de execução do Scheduler").click()
    ui.settle(page)
    monday = page.locator('[data-testid="stDataFrame"]').first
    monday.scroll_into_view_if_needed()
    edit_cell(page, monday, 0, 0, "08:00")
    edit_cell(page, monday, 0, 1, "12:00")
    page.get_by_role("button", name="Salvar em disco").click()
    ui.settle(page)
    page.get_by_text("Salvo em: blocked_windows.json").wait_for()
    ui.screenshot(page, "tasks_blocked_windows")
    saved = json.loads((installation.home / "blocked_windows.json").read_text(encoding="utf-8"))
    assert saved["0"] == [{"start": "08:00", "end": "12:00"}]
