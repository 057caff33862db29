"""Dashboards of grids, data frames and charts, stored as the widget editor stores them, and run.

`board(rows, publicid=None)`: a dashboard with these widget rows (each a dict of the row's
columns, `widgetcode` given as a dict whose key order is kept); gives its id.

`run_board(dashboard, session={})`: runs the dashboard in the framework's AppTest as the viewer
runs it (apps/board.py); gives the AppTest after its first run.

`board_page(dashboard)`: the dashboard's address on a served board app, for Chromium.

`grid(**params)`: the widget row of a grid over the frame vendas, for the dashboards' rows.
"""

import json
from pathlib import Path

import pytest
from harness import AppProcess, browser, page, params
from harness import grid_widget as grid
from streamlit.testing.v1 import AppTest

HERE = Path(__file__).resolve().parent
BOARD_APP = HERE / "apps" / "board.py"
COLUMNS = ("name", "type", "widgetcode", "masterwidget", "masterwidgetindex", "indent", "condition")


__all__ = ["browser", "grid", "page", "params"]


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
    with AppProcess(BOARD_APP, installation.home, log) as app:
        yield app


@pytest.fixture
def board_page(board_app):
    return lambda dashboard: f"{board_app.base}/?dashboard_id={dashboard}"
