"""Exports: opening the viewer's export dialog on a 100,000 x 10 source, against the same rerun
without the dialog (both in AppTest, on the real viewer and database); and df_to_xls against
XlsxWriter in constant_memory written by hand for the same cells, in time and in peak memory."""

import gc
import io
import statistics
import tracemalloc
from datetime import date, timedelta

from bench.timing import timed

ROWS = 100_000
ROUNDS = 7
DIALOG_LIMIT = 1.3
TIME_LIMIT = 1.05
MEMORY_LIMIT = 1.5

SOURCE = f"""
select g as id, g % 97 as grupo, 'cliente ' || g as cliente, 'cidade ' || g % 500 as cidade,
       'produto ' || g % 50 as produto, g * 1.25 as valor, (g % 13) * 0.5 as desconto,
       g / 7.0 as taxa, date '2026-01-01' + g % 365 as dia, g % 2 = 0 as pago
  from generate_series(1, {ROWS}) g
"""


def cells():
    """The 100,000 x 10 source as a frame without missing cells: what both writers get."""
    import numpy as np
    import pandas as pd

    n = np.arange(1, ROWS + 1)
    first = date(2026, 1, 1)
    return pd.DataFrame(
        {
            "id": n,
            "grupo": n % 97,
            "cliente": [f"cliente {i}" for i in n],
            "cidade": [f"cidade {i % 500}" for i in n],
            "produto": [f"produto {i % 50}" for i in n],
            "valor": n * 1.25,
            "desconto": (n % 13) * 0.5,
            "taxa": n / 7.0,
            "dia": pd.Series([first + timedelta(days=int(i % 365)) for i in n], dtype=object),
            "pago": n % 2 == 0,
        }
    )


def by_hand(frame) -> bytes:
    """What one would write with XlsxWriter for these cells: a bold header, dates formatted."""
    import xlsxwriter

    buffer = io.BytesIO()
    book = xlsxwriter.Workbook(buffer, {"constant_memory": True})
    sheet = book.add_worksheet("Dados")
    bold = book.add_format({"bold": True})
    day = book.add_format({"num_format": "dd/mm/yyyy"})
    styles = [day if name == "dia" else None for name in frame.columns]
    for c, name in enumerate(frame.columns):
        sheet.write_string(0, c, name, bold)
    for r, row in enumerate(frame.itertuples(index=False, name=None), 1):
        for c, value in enumerate(row):
            sheet.write(r, c, value, styles[c])
    book.close()
    return buffer.getvalue()


def peak_bytes(fn) -> int:
    gc.collect()
    tracemalloc.start()
    try:
        fn()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def workbook_measures():
    from utils.library.workbook import df_to_xls

    from bench.__main__ import Measure

    frame = cells()
    ours, theirs = (lambda: df_to_xls(frame)), (lambda: by_hand(frame))
    ours(), theirs()
    times_ours, times_theirs = [], []
    for _ in range(ROUNDS):
        times_ours.append(timed(ours))
        times_theirs.append(timed(theirs))
    memory_ours, memory_theirs = peak_bytes(ours), peak_bytes(theirs)
    megabytes = 1000 * 1024 * 1024  # shown in the ms columns
    return [
        Measure(
            f"df_to_xls, {ROWS:,} rows x 10 columns",
            statistics.median(times_ours),
            statistics.median(times_theirs),
            "XlsxWriter constant_memory",
            TIME_LIMIT,
        ),
        Measure(
            "peak memory of df_to_xls in MB (shown in the ms columns)",
            memory_ours / megabytes,
            memory_theirs / megabytes,
            "XlsxWriter constant_memory",
            MEMORY_LIMIT,
        ),
    ]


def dialog_measure(home, url):
    import os

    from streamlit.testing.v1 import AppTest
    from utils.library.db import Db

    from bench.__main__ import Measure
    from bench.bench_viewer import APP, publish_dashboard

    os.environ["QORVA_DATABASE_URL"] = url
    os.environ["QORVA_HOME"] = str(home)
    os.chdir(home)
    user = int(
        Db(
            "insert into users (login, type, fullname, active)"
            " values ('bench', 'user', 'Bench', true) returning id"
        ).execute()["id"][0]
    )
    widgets = [
        ("vendas", "sql", {"sql": SOURCE}),
        ("grade", "dataframe", {"data": "vendas", "key": "", "height": ""}),
    ]
    dashboard = publish_dashboard("Exportar", widgets, viewers=[user])
    at = AppTest.from_file(str(APP / "pages" / "dash.py"), default_timeout=120)
    at.session_state["role"] = "bench"
    at.session_state["user_data"] = {"id": user, "login": "bench", "type": "user"}
    at.query_params["dashboard_id"] = str(dashboard)
    at.run()

    def plain():
        at.run()

    def with_dialog():
        [button] = [b for b in at.sidebar.button if b.help == "Exportar dados"]
        button.click().run()
        assert [b.help for b in at.get("download_button")] == ["Export grade"], at.exception

    plain(), with_dialog()
    times_plain, times_dialog = [], []
    for _ in range(ROUNDS):
        times_plain.append(timed(plain))
        times_dialog.append(timed(with_dialog))
    return Measure(
        f"opening the export dialog on {ROWS:,} x 10",
        statistics.median(times_dialog),
        statistics.median(times_plain),
        "the same rerun without it",
        DIALOG_LIMIT,
    )


def run():
    from bench.bench_viewer import installation

    measures = workbook_measures()
    with installation() as (home, url, _):
        measures.insert(0, dialog_measure(home, url))
    return measures
