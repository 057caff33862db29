"""The page's hold on button presses, in Chromium: a shortcut held down presses its button once,
a copy of its button in a user's HTML is not the shortcut's, and a press beside an editor with an
"Apply" sees what the editor shows, at once."""

import time

from playwright.sync_api import expect

from .browsing import retype, settle

ACE = 'iframe[title^="streamlit_ace"]'


def presses(page):
    return page.get_by_text("Pressões:")


def test_ctrl_s_held_down_presses_once(page, test_app):
    page.goto(test_app("presses"))
    expect(presses(page)).to_have_text("Pressões: 0 ")
    settle(page)
    page.keyboard.down("Control")
    for _ in range(10):  # the key's auto-repeat
        page.keyboard.down("s")
        page.wait_for_timeout(30)
    page.keyboard.up("s")
    page.keyboard.up("Control")
    settle(page, 1500)
    expect(presses(page)).to_have_text("Pressões: 1 ")


def test_ctrl_s_presses_no_copy_of_its_button_in_a_users_html(page, test_app):
    page.goto(test_app("presses") + "/?forged=1")
    forged = page.get_by_role("button", name="Falso (Ctrl+S)")
    forged.wait_for()
    settle(page)
    forged.evaluate(
        "b => { window.__forged = 0; b.addEventListener('click', () => window.__forged++); }"
    )
    page.keyboard.press("Control+s")
    settle(page, 800)
    expect(presses(page)).to_have_text("Pressões: 1 ")
    assert page.evaluate("() => window.__forged") == 0


def test_a_press_beside_an_editor_with_apply_sees_its_text(page, test_app):
    page.goto(test_app("presses") + "/?editor=1")
    page.frame_locator(ACE).locator(".ace_content").wait_for()
    settle(page, 800)
    retype(page, "digitado", within=page)
    started = time.monotonic()
    page.get_by_role("button", name="Salvar (Ctrl+S)").click()
    expect(presses(page)).to_have_text("Pressões: 1 digitado")
    assert time.monotonic() - started < 1.5
