"""A rerun of a dashboard with one 100,000-row grid whose key follows its data ("hash"),
against the same dashboard whose grid has no such key; both in AppTest, on the real viewer and
database."""

import statistics

from bench.timing import timed

ROWS = 100_000
ROUNDS = 7
LIMIT = 1.2

SOURCE = f"""
select g as id, g % 97 as grupo, 'cliente ' || g as cliente, 'cidade ' || g % 500 as cidade,
       'produto ' || g % 50 as produto, g * 1.25 as valor, (g % 13) * 0.5 as desconto,
       g / 7.0 as taxa, date '2026-01-01' + g % 365 as dia, g % 2 = 0 as pago,
       case when g % 3 = 0 then null else g end as talvez
  from generate_series(1, {ROWS}) g
"""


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
