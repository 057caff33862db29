"""Browser journeys: the system's Chromium, driven by Playwright, against real servers.

`browser` (session) and `page` (function): a fresh browser page, 1366x768 (tests/harness.py);
browsing.py has the helpers to wait for the framework and to keep screenshots.

`test_app` (session): `test_app("probe")` serves tests/browser/apps/probe.py with the framework,
from the installation folder (its settings and secrets apply), and gives the base address. The
application's own pages are served by the `server` fixture of tests/conftest.py.
"""

from pathlib import Path

import pytest
from harness import REPO, AppProcess, browser, page, test_modules_dir

APPS = Path(__file__).resolve().parent / "apps"

__all__ = ["REPO", "AppProcess", "browser", "page", "test_modules_dir"]


def pytest_collection_modifyitems(items):
    here = Path(__file__).parent
    for item in items:
        if here in item.path.parents:
            item.add_marker(pytest.mark.browser)


# The test apps started in this session, by name.
STARTED: dict[str, AppProcess] = {}


@pytest.fixture(scope="session")
def test_app(installation, tmp_path_factory):
    started = STARTED

    def serve(name: str) -> str:
        if name not in started:
            log = tmp_path_factory.mktemp("apps") / f"{name}.log"
            app = AppProcess(APPS / f"{name}.py", installation.home, log)
            started[name] = app
            app.wait_until_healthy()
        return started[name].base

    yield serve
    for app in started.values():
        app.stop()
    started.clear()


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(item, call):
    """A failing test that used a test app gets the app's output in its report."""
    report = yield
    if report.failed and "test_app" in item.fixturenames:
        for name, app in STARTED.items():
            report.sections.append((f"test app {name}", app.output[-20000:]))
    return report
