"""The dynamic type and dynamic data pages in AppTest, on the test database; the API beside.

`world` writes users, groups, types and the data table api_clientes (tests/restgate/world.py);
`open_page(page, user_id)` runs the application on a page as that user; `api_base` serves the
HTTP API (tests/api/conftest.py).
"""

import importlib.util
from datetime import datetime
from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

TESTS = Path(__file__).resolve().parents[1]
MAIN = TESTS.parent / "app" / "main.py"
TYPES_KEY = "_df_utils.library.crud_dynamictypes"
FIELDS_KEY = "_df_utils.library.crud_dynamictypes_fields"
REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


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


def session_user(world, id):
    [row] = world.rows("select * from users where id = %s", id)
    return {
        "id": row["id"],
        "login": row["login"],
        "fullname": row["fullname"],
        "type": row["type"],
        "externalid": None,
        "dashboarddefault_id": None,
        "logindate": datetime(2026, 1, 2, 3, 4, 5),
        "ip_address": "10.0.0.7",
    }


def open_page(world, page, user, **state) -> AppTest:
    at = AppTest.from_file(str(MAIN), default_timeout=60)
    account = session_user(world, user)
    at.session_state["role"] = account["login"]
    at.session_state["user_data"] = account
    for key, value in state.items():
        at.session_state[key] = value
    at.switch_page(page)
    return at.run()


def select_row(at, key, id):
    """Hands a row over to a browser: its next fresh grid selects it."""
    at.session_state[f"{key}_selecionados_crud"] = [id]
    return at.run()


def texts(elements):
    return [element.value for element in elements]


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
