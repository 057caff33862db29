"""A rerun of a dashboard with one 100,000-row grid whose key follows its data ("hash"),
against the same dashboard whose grid has no such key; both in AppTest, on the real viewer and
database."""

import statistics

from bench.bench_export import SOURCE as EXPORT_SOURCE
from bench.timing import timed

ROWS = 100_000
ROUNDS = 7
LIMIT = 1.2

# The export's 100,000 x 10 source and a nullable integer column: 11 columns.
SOURCE = (
    f"select s.*, case when s.id % 3 = 0 then null else s.id end as talvez from ({EXPORT_SOURCE}) s"
)


def grid_dashboard(name: str, key: str) -> int:
    from bench.bench_viewer import publish_dashboard

    grid = {"data": "vendas", "key": key, "height": "", "allow_unsafe_jscode": "True"}
    return publish_dashboard(
        name, [("vendas", "sql", {"sql": SOURCE}), ("grade", "AgGrid", grid)], True
    )


def measure(home, url):
    import os

    from streamlit.testing.v1 import AppTest

    from bench.__main__ import Measure
    from bench.bench_viewer import APP

    os.environ["QORVA_DATABASE_URL"] = url
    os.environ["QORVA_HOME"] = str(home)
    os.chdir(home)
    apps = {}
    for name, key in (("hash", "hash"), ("plain", "")):
        at = AppTest.from_file(str(APP / "pages" / "dash.py"), default_timeout=120)
        at.query_params["dashboard_id"] = str(grid_dashboard(name, key))
        at.run()
        assert not at.exception, at.exception
        apps[name] = at
    times = {name: [] for name in apps}
    for _ in range(ROUNDS):
        for name, at in apps.items():
            times[name].append(timed(at.run))
    return Measure(
        f"rerun of a dashboard with a {ROWS:,}-row grid keyed by its data",
        statistics.median(times["hash"]),
        statistics.median(times["plain"]),
        "the same grid without the key",
        LIMIT,
    )


def run():
    from bench.bench_viewer import installation

    with installation() as (home, url, _):
        return [measure(home, url)]
