"""The server killed and started again on its address under an open task dialog, then pressed in
by a hurried or unlucky user: the database stopped at the first press, Ctrl+S twice at once,
Save and close. What the editor showed is stored, once, and no text leaves the screen unsaved."""

import re

import pytest
from harness import free_port

from .conftest import ui
from .test_dialog_outage import DIALOGS, LOST, TRACEBACK, stored_text

pytestmark = pytest.mark.browser

SAVE = re.compile(r"Save \(Ctrl\+S\)")
GONE = "Nada foi salvo: o servidor foi reiniciado"
TASK = next(d for d in DIALOGS if d.name == "task")


def editor(page):
    return ui.dialog(page).frame_locator(ui.ACE).first.locator("#ace-editor")


def shown(page):
    return editor(page).evaluate("e => e.env.editor.getValue()")


@pytest.fixture
def restart(world, homes, start_qorva, fresh):
    """`restart(*texts)`: the task dialog open in a tab of its own for each text, typed into its
    editor, the server then killed and another started on the same address, which the tabs
    reconnect to. Gives the tabs and the home."""
    world.user("chefe", "dele")
    world.task("registra")
    home = homes.new()
    port = free_port()

    def serve():
        qorva = start_qorva(
            "serve", "--home", str(home), "--host", "127.0.0.1", "--port", str(port)
        )
        qorva.base = f"http://127.0.0.1:{port}"
        qorva.wait_until_healthy(qorva.base)
        return qorva

    def restarted(*texts):
        first = serve()
        pages = []
        for text in texts:
            pages.append(fresh())
            ui.log_in(pages[-1], first.base, "chefe", "dele")
            ui.open_row_editor(pages[-1], f"{first.base}/tasks", "registra")
            ui.retype(pages[-1], text, 0)
            ui.settle(pages[-1])
        first.process.kill()
        first.process.wait()
        serve()
        pages[0].wait_for_timeout(3000)  # the pages reconnect
        assert [shown(page) for page in pages] == list(texts)
        return pages, home

    return restarted


@pytest.fixture
def restarted(restart):
    [page], home = restart("antes do corte")
    return page, home


def stored(world, home):
    return stored_text(world, home, TASK)


def test_a_first_press_while_the_database_is_down_then_a_press_once_it_is_back(world, restarted):
    """The first press the new server gets is tried as a whole run of the page, which cannot
    draw the dialog again while the database is down: it says nothing was saved and keeps the
    text; pressed again once the database answers, the dialog is drawn again and stores it."""
    page, home = restarted
    before = stored(world, home)
    world.stop()
    try:
        ui.dialog(page).get_by_role("button", name=SAVE).click()
        ui.settle(page, 1500)
        ui.screenshot(page, "restart_then_database_down")
        ui.dialog(page).get_by_role("button", name=SAVE).click()  # again, still down
        ui.settle(page, 1500)
        said = page.get_by_text(GONE).count(), page.get_by_text(LOST).count()
        assert said != (0, 0)
        assert shown(page) == "antes do corte"
        assert page.locator(TRACEBACK).count() == 0
    finally:
        world.start()
    assert stored(world, home) == before
    ui.dialog(page).get_by_role("button", name=SAVE).click()
    ui.settle(page, 1500)
    ui.screenshot(page, "restart_then_database_back")
    assert shown(page) == "antes do corte"
    assert stored(world, home) == "antes do corte"
    assert page.locator(TRACEBACK).count() == 0


def ctrl_s_twice_at_once(page):
    editor(page).click()
    page.keyboard.press("Control+s")
    page.wait_for_timeout(5)
    page.keyboard.press("Control+s")


def save_and_close(page):
    ui.dialog(page).get_by_role("button", name=re.compile("Save and close")).click()


@pytest.mark.parametrize(
    "press, stays_open", [(ctrl_s_twice_at_once, True), (save_and_close, False)]
)
def test_a_hurried_press_after_a_restart_stores_what_was_shown(world, restarted, press, stays_open):
    """The second Ctrl+S reaches the new server while the first is still being made by a whole
    run of the page; Save and close ends that run with a run of the page of its own."""
    page, home = restarted
    press(page)
    for _ in range(20):
        if stored(world, home) == "antes do corte":
            break
        ui.settle(page, 500)
    ui.settle(page, 1000)
    assert stored(world, home) == "antes do corte"
    assert page.locator(TRACEBACK).count() == 0
    assert page.get_by_text(GONE).count() == 0
    assert ui.dialog(page).count() == (1 if stays_open else 0)
    if stays_open:
        assert shown(page) == "antes do corte"
    else:
        assert page.locator(ui.key("btn_edit")).count() == 1


def test_two_tabs_saving_after_a_restart_store_each_in_turn(world, restart):
    """Each tab has a session of its own on the new server: each press is made, the last one
    made is what is stored, and neither tab loses its text."""
    pages, home = restart("da primeira aba", "da segunda aba")
    for page, text in zip(pages, ["da primeira aba", "da segunda aba"], strict=True):
        ui.dialog(page).get_by_role("button", name=SAVE).click()
        for _ in range(20):
            if stored(world, home) == text:
                break
            ui.settle(page, 500)
        assert stored(world, home) == text
    for page, text in zip(pages, ["da primeira aba", "da segunda aba"], strict=True):
        assert shown(page) == text
        assert page.locator(TRACEBACK).count() == 0
        assert page.get_by_text(GONE).count() == 0


def test_a_record_form_saved_after_a_restart_while_the_database_is_down_then_once_it_is_back(
    world, homes, start_qorva, fresh
):
    """The groups page's record form open on a group, its name typed over, the server then
    killed and started again: the first press, with the database down, reads no row and so
    draws the form nowhere; it says nothing was saved and keeps the text. Pressed again once
    the database answers, the form is drawn again for the same group and stores the name."""
    world.user("chefe", "dele")
    group = world.insert("usersgroups", name="grupo b")
    home = homes.new()
    port = free_port()

    def serve():
        qorva = start_qorva(
            "serve", "--home", str(home), "--host", "127.0.0.1", "--port", str(port)
        )
        qorva.wait_until_healthy(f"http://127.0.0.1:{port}")
        return qorva

    first = serve()
    page = fresh()
    base = f"http://127.0.0.1:{port}"
    ui.log_in(page, base, "chefe", "dele")
    page.goto(f"{base}/groups")
    ui.settle(page)
    ui.choose(page, "grupo b")
    ui.press(
        page, page.locator('[class~="st-key-_df_utils-library-crud_usersgroups_btn_upd_"] button')
    )
    ui.dialog(page).get_by_text("Formulário").wait_for()
    name = ui.dialog(page).get_by_label("name", exact=True)
    name.fill("depois do corte")
    first.process.kill()
    first.process.wait()
    serve()
    page.wait_for_timeout(3000)  # the page reconnects
    save = ui.dialog(page).get_by_role("button", name="Salvar")
    world.stop()
    try:
        save.click()
        ui.settle(page, 1500)
        ui.screenshot(page, "restart_then_database_down_record_form")
        said = page.get_by_text(GONE).count(), page.get_by_text(LOST).count()
        assert said != (0, 0)
        assert name.input_value() == "depois do corte"
        assert page.locator(TRACEBACK).count() == 0
    finally:
        world.start()
    assert world.value("select name from usersgroups where id = %s", group) == "grupo b"
    save.click()
    ui.settle(page, 1500)
    ui.screenshot(page, "restart_then_database_back_record_form")
    assert world.value("select name from usersgroups where id = %s", group) == "depois do corte"
    assert page.locator(TRACEBACK).count() == 0
