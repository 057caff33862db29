"""Helpers for the browser journeys: waiting for the framework, keeping screenshots."""

import time
from pathlib import Path

from playwright.sync_api import Page

SCREENSHOTS = Path(__file__).resolve().parents[2] / "build" / "screenshots"


def wait_idle(page: Page, timeout: float = 30, settle: float = 0.3) -> None:
    """Waits until no script run is under way, and none has started for `settle` seconds."""
    app = page.locator('[data-testid="stApp"]')
    deadline = time.monotonic() + timeout
    quiet_since = None
    while time.monotonic() < deadline:
        state = app.get_attribute("data-test-script-state") if app.count() else None
        if state == "notRunning":
            quiet_since = quiet_since or time.monotonic()
            if time.monotonic() - quiet_since >= settle:
                return
        else:
            quiet_since = None
        page.wait_for_timeout(50)
    raise AssertionError(f"the page still runs a script after {timeout} s")


def screenshot(page: Page, name: str) -> Path:
    """Saves build/screenshots/<name>.png, for a person to look at."""
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    path = SCREENSHOTS / f"{name}.png"
    page.screenshot(path=str(path), full_page=True)
    return path
