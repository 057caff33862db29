"""The dynamic type and dynamic data pages in AppTest, on the test database; the API beside.

`world` writes users, groups, types and the data table api_clientes (tests/restgate/world.py);
`selection` says what the grids report; `api_base` serves the HTTP API (tests/api/conftest.py);
`app_server`, `fresh` and `ui` are the Chromium journey's. dyntypes_helpers.py opens pages.
"""

import importlib.util
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parents[1]
MAIN = TESTS.parent / "app" / "main.py"


def _load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


world_module = _load("dyntypes_world", TESTS / "restgate" / "world.py")
_api = _load("dyntypes_api_harness", TESTS / "api" / "conftest.py")
api_base = _api.api_base


@pytest.fixture
def world(installation):
    made = world_module.World(installation)
    made.empty()
    yield made
    made.empty()


@pytest.fixture
def selection(monkeypatch):
    """`selection[browser key] = [ids]`: what that browser's grid reports as selected.

    AppTest draws no grid, so the grid reports what the test says; the page's own logic runs
    as in a browser."""
    from utils.library import grid

    chosen: dict[str, list[int]] = {}
    drawn = grid.AgGrid

    def reporting(frame, *args, **kwargs):
        key = str(kwargs.get("key", "")).removeprefix("brwdf_").rsplit("_", 2)[0]
        if key in chosen:
            return {"selected_rows_id": [str(id) for id in chosen[key]], "columns_state": None}
        return drawn(frame, *args, **kwargs)

    monkeypatch.setattr(grid, "AgGrid", reporting)
    return chosen


_harness = _load("dyntypes_browser_harness", TESTS / "browser" / "conftest.py")
browsing = _load("dyntypes_browser_browsing", TESTS / "browser" / "browsing.py")
browser = _harness.browser


@pytest.fixture
def ui():
    """wait_idle(page) and screenshot(page, name) of the browser journeys."""
    return browsing


@pytest.fixture
def fresh(browser):
    """new() gives a page in a browser context of its own."""
    contexts = []

    def new():
        context = browser.new_context(viewport={"width": 1366, "height": 900}, locale="pt-BR")
        context.set_default_timeout(30_000)
        contexts.append(context)
        return context.new_page()

    yield new
    for context in contexts:
        context.close()


@pytest.fixture(scope="session")
def app_server(installation, tmp_path_factory):
    """The application served by the framework in a process of its own; gives its address."""
    log = tmp_path_factory.mktemp("dyntypes_app") / "app.log"
    app = _harness.AppProcess(MAIN, installation.home, log)
    try:
        app.wait_until_healthy()
        yield app.base
    finally:
        app.stop()
