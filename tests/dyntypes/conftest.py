"""The dynamic type and dynamic data pages in AppTest, on the test database; the API beside.

`world` writes users, groups, types and the data table api_clientes (tests/restgate/world.py);
`selection` says what the grids report; `api_base` serves the HTTP API (tests/harness.py);
`app_server`, `fresh` and `ui` are the Chromium journey's. dyntypes_helpers.py opens pages.
"""

import harness as _harness
import pytest
from harness import MAIN, api_base, app_server, browser, browsing, fresh_pages, ui
from restgate.world import world

from restgate import world as world_module

__all__ = ["MAIN", "api_base", "app_server", "browser", "browsing", "ui", "world", "_harness"]
__all__ += ["world_module"]


@pytest.fixture
def selection(monkeypatch):
    """`selection[browser key] = [ids]`: what that browser's grid reports as selected.

    AppTest draws no grid, so the grid reports what the test says; the page's own logic runs
    as in a browser."""
    from utils.library import grid

    chosen: dict[str, list[int]] = {}
    drawn = grid.AgGrid

    def reporting(frame, *args, **kwargs):
        key = str(kwargs.get("key", "")).removeprefix("brwdf_").rsplit("_", 3)[0]
        if key in chosen:
            return {"selected_rows_id": [str(id) for id in chosen[key]], "columns_state": None}
        return drawn(frame, *args, **kwargs)

    _harness.stand_in_grid(monkeypatch, reporting)
    return chosen


fresh = fresh_pages(1366, 900)
