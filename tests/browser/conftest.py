"""Browser journeys: the system's Chromium, driven by Playwright, against real servers.

`page` (function): a fresh browser page, 1366x768; browsing.py has the helpers to wait for the
framework and to keep screenshots.

`test_app` (session): `test_app("probe")` serves tests/browser/apps/probe.py with the framework,
from the installation folder (its settings and secrets apply), and gives the base address. The
application's own pages are served by the `server` fixture of tests/conftest.py.
"""

import os
import shutil
import socket
import subprocess
import sys
import time
import types
from pathlib import Path

import httpx
import pytest
from playwright.sync_api import Page, sync_playwright

REPO = Path(__file__).resolve().parents[2]
APPS = Path(__file__).resolve().parent / "apps"


def test_modules_dir() -> Path:
    return Path(
        os.environ.get("QORVA_TEST_MODULES_DIR", REPO / "build" / "release" / "testmods")
    ).resolve()


def pytest_collection_modifyitems(items):
    here = Path(__file__).parent
    for item in items:
        if here in item.path.parents:
            item.add_marker(pytest.mark.browser)


def _shared_chromium():
    """One Playwright and one Chromium for the whole run.

    Other test folders load this file under names of their own, which makes their `browser`
    fixtures distinct; Playwright's synchronous API allows one instance at a time, so they
    all share what the first one started.
    """
    state = sys.modules.get("qorva_test_chromium")
    if state is None:
        state = sys.modules["qorva_test_chromium"] = types.ModuleType("qorva_test_chromium")
        state.users, state.manager, state.browser = 0, None, None
    return state


@pytest.fixture(scope="session")
def browser():
    chromium = shutil.which("chromium")
    if chromium is None:
        pytest.fail("the browser tests need the system's chromium: run tools/ensure-browser")
    state = _shared_chromium()
    if state.users == 0:
        state.manager = sync_playwright()
        playwright = state.manager.__enter__()
        state.browser = playwright.chromium.launch(executable_path=chromium, args=["--no-sandbox"])
    state.users += 1
    try:
        yield state.browser
    finally:
        state.users -= 1
        if state.users == 0:
            state.browser.close()
            state.manager.__exit__(None, None, None)


@pytest.fixture
def page(browser) -> Page:
    context = browser.new_context(viewport={"width": 1366, "height": 768}, locale="pt-BR")
    context.set_default_timeout(30_000)
    yield context.new_page()
    context.close()


def _free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class AppProcess:
    """One `streamlit run` of a test app, its output kept in a file."""

    def __init__(self, script: Path, home: Path, log: Path):
        self.port = _free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.log = log
        env = dict(os.environ)
        paths = [str(REPO / "app"), str(test_modules_dir()), env.get("PYTHONPATH", "")]
        env["PYTHONPATH"] = os.pathsep.join(path for path in paths if path)
        command = [sys.executable, "-m", "streamlit", "run", str(script)]
        command += ["--server.port", str(self.port), "--server.address", "127.0.0.1"]
        command += ["--server.headless", "true", "--server.fileWatcherType", "none"]
        command += ["--browser.gatherUsageStats", "false"]
        with open(log, "ab") as out:
            self.process = subprocess.Popen(
                command, cwd=home, env=env, stdout=out, stderr=subprocess.STDOUT
            )

    @property
    def output(self) -> str:
        return self.log.read_text(errors="replace")

    def wait_until_healthy(self, timeout: float = 60) -> None:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"the test app ended before serving:\n{self.output}")
            try:
                if httpx.get(f"{self.base}/_stcore/health", timeout=2).status_code == 200:
                    return
            except httpx.HTTPError:
                pass
            time.sleep(0.2)
        raise RuntimeError(f"the test app did not answer within {timeout} s:\n{self.output}")

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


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
