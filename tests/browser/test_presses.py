"""The page's Ctrl+S, in Chromium: a shortcut held down presses its button once."""

from playwright.sync_api import expect

from .browsing import settle


def presses(page):
    return page.get_by_text("Pressões:")


def test_ctrl_s_held_down_presses_once(page, test_app):
    page.goto(test_app("presses"))
    expect(presses(page)).to_have_text("Pressões: 0")
    settle(page)
    page.keyboard.down("Control")
    for _ in range(10):  # the key's auto-repeat
        page.keyboard.down("s")
        page.wait_for_timeout(30)
    page.keyboard.up("s")
    page.keyboard.up("Control")
    settle(page, 1500)
    expect(presses(page)).to_have_text("Pressões: 1")
