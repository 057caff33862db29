"""Dashboards of grids, data frames and charts, stored as the widget editor stores them, and run.

`board(rows, publicid=None)`: a dashboard with these widget rows (each a dict of the row's
columns, `widgetcode` given as a dict whose key order is kept); gives its id.

`run_board(dashboard, session={})`: runs the dashboard in the framework's AppTest as the viewer
runs it (apps/board.py); gives the AppTest after its first run.

`board_page(dashboard)`: the dashboard's address on a served board app, for Chromium.
"""

import importlib.util
import json
import sys
from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

HERE = Path(__file__).resolve().parent
BOARD_APP = HERE / "apps" / "board.py"
COLUMNS = ("name", "type", "widgetcode", "masterwidget", "masterwidgetindex", "indent", "condition")


# The browser journeys' fixtures and helpers (browsing.py) serve these tests too.
sys.path.insert(0, str(HERE.parent / "browser"))


def _browser_harness():
    spec = importlib.util.spec_from_file_location(
        "browser_harness", HERE.parent / "browser" / "conftest.py"
    )
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_harness = _browser_harness()
browser = _harness.browser
page = _harness.page


@pytest.fixture
def board(installation):
    made: list[int] = []

    def make(rows, publicid=None) -> int:
        with installation.connect() as connection:
            dashboard = connection.execute(
                "insert into dashboard (name, publicid) values ('Painel', %s) returning id",
                (publicid,),
            ).fetchone()[0]
            made.append(dashboard)
            for sequence, row in enumerate(rows, start=1):
                values = {c: row.get(c) for c in COLUMNS}
                values["widgetcode"] = json.dumps(row.get("widgetcode", {}))
                values["indent"] = row.get("indent", 0)
                connection.execute(
                    "insert into dashboard_widget (dashboard_id, sequence, name, type, widgetcode,"
                    " masterwidget, masterwidgetindex, indent, condition)"
                    " values (%s, %s, %s, %s, %s, %s, %s, %s, %s)",
                    (dashboard, sequence, *[values[c] for c in COLUMNS]),
                )
        return dashboard

    yield make
    with installation.connect() as connection:
        connection.execute("delete from dashboard where id = any(%s)", (made,))


@pytest.fixture
def params(installation):
    """`params(key=value, ...)` stores settings in the parameter store, removed after the test."""
    keys: list[str] = []

    def store(**values):
        with installation.connect() as connection:
            for key, value in values.items():
                keys.append(key)
                connection.execute(
                    "insert into param (key, value) values (%s, %s)"
                    " on conflict (key) do update set value = excluded.value",
                    (key, value),
                )

    yield store
    with installation.connect() as connection:
        connection.execute("delete from param where key = any(%s)", (keys,))


@pytest.fixture
def run_board(installation):
    def run(dashboard, session=None, timeout=60) -> AppTest:
        app = AppTest.from_file(str(BOARD_APP), default_timeout=timeout)
        app.query_params["dashboard_id"] = str(dashboard)
        for key, value in (session or {}).items():
            app.session_state[key] = value
        app.run()
        return app

    return run


@pytest.fixture(scope="session")
def board_app(installation, tmp_path_factory):
    log = tmp_path_factory.mktemp("board") / "board.log"
    app = _harness.AppProcess(BOARD_APP, installation.home, log)
    try:
        app.wait_until_healthy()
        yield app
    finally:
        app.stop()


@pytest.fixture
def board_page(board_app):
    return lambda dashboard: f"{board_app.base}/?dashboard_id={dashboard}"
