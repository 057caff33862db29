"""C++ closures as callback, fragment and dialog, on a real server in Chromium.

The probe page (tests/native/bridge_probe.cpp) is drawn by a C++ function that has returned
before the browser clicks anything: what runs then is what the framework kept.
"""

import re

import pytest
from playwright.sync_api import Page, expect

from .browsing import screenshot, wait_idle


def count(page: Page, label: str) -> int:
    """The number after `label` in the page's text ("Cliques: 4" -> 4)."""
    text = page.get_by_text(re.compile(rf"^{label}: \d+")).inner_text()
    return int(re.match(rf"{label}: (\d+)", text).group(1))


def collect(page: Page) -> None:
    """A full collection on the server, after the page function has run again."""
    page.get_by_role("button", name="Coletar").click()
    expect(page.get_by_text(re.compile(r"^Coletados: \d+"))).to_be_visible()
    wait_idle(page)


@pytest.mark.parametrize("collected", [False, True], ids=["as drawn", "after gc.collect"])
def test_callback_fragment_and_dialog_run_after_the_page_function(page, test_app, collected):
    page.goto(test_app("probe"))
    expect(page.get_by_role("heading", name="Sonda")).to_be_visible()
    wait_idle(page)

    # The button's on_click is a C++ function with the bound argument 2.
    if collected:
        collect(page)
    clicks, runs = count(page, "Cliques"), count(page, "Página")
    page.get_by_role("button", name="Somar").click()
    expect(page.get_by_text(f"Cliques: {clicks + 2}", exact=True)).to_be_visible()
    expect(page.get_by_text(f"Página: {runs + 1}", exact=True)).to_be_visible()
    wait_idle(page)

    # "Dentro" reruns the fragment alone: its count grows, the page's stays.
    if collected:
        collect(page)
    runs, fragment_runs = count(page, "Página"), count(page, "Fragmento")
    page.get_by_role("button", name="Dentro").click()
    expect(
        page.get_by_text(f"Fragmento: {fragment_runs + 1} (página {runs})", exact=True)
    ).to_be_visible()
    wait_idle(page)
    assert count(page, "Página") == runs

    # The dialog, opened from inside the fragment, shows the text bound to it in C++.
    if collected:
        collect(page)
    page.get_by_role("button", name="Abrir diálogo").click()
    dialog = page.get_by_role("dialog")
    expect(dialog.get_by_text("Diálogo da sonda")).to_be_visible()
    expect(dialog.get_by_text("Ligado: texto ligado", exact=True)).to_be_visible()
    wait_idle(page)
    screenshot(page, f"bridge-dialog-{'collected' if collected else 'drawn'}")
    dialog.get_by_role("button", name="Fechar").click()
    expect(dialog).to_be_hidden()
    wait_idle(page)
    assert count(page, "Cliques") == clicks + 2
