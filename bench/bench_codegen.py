"""gerarCodigoPython on dashboards of 100 and 1,000 mixed widgets: ten times the widgets may
cost at most twelve times the time, and generating 1,000 must take less than Python's own
compile() of the text it gives, measured in the same run.

`python -m bench codegen`, or alone: `python -m bench.bench_codegen`.
"""

import gc
import json
import os
import statistics
import sys
from pathlib import Path

if __package__ in (None, ""):  # run as a file
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "app"))

from bench.bench_db import database  # noqa: E402
from bench.timing import timed  # noqa: E402

ROUNDS = 7
SMALL, LARGE = 100, 1_000

# One of each shape the generator writes; a dashboard repeats them in turn.
MIX = [
    ("python", 0, {"code": "total = 0\nfor i in range(3):\n    total += i"}),
    (
        "sql",
        0,
        {
            "pdatabase": "erp",
            "sql": "select * from pedidos where loja = :loja and ano = :SESSION.ano\n"
            "and mes = :myparameters[mes] and d > '2024-01-01'::date -- :nada",
            "session_state": "True",
            "return_first_row": "True",
            "style_y": "return [''] * len(row)",
        },
    ),
    ("columns", 0, {"spec": "2"}),
    (
        "selectbox",
        0,
        {
            "label": '"Loja"',
            "options": "DF:lojas",
            "format_func": "_DF_",
            "key": "",
            "on_change": "",
            "after": "x = 1",
        },
    ),
    ("date_input", 0, {"label": '"Dia"', "value": "DATE:9999/99/01,9999/99/99", "format": ""}),
    (
        "button",
        0,
        {
            "label": '"Gravar"',
            "on_click": "def",
            "args": "",
            "kwargs": "",
            "after": "st.write(1)",
            "fragment": "true",
        },
    ),
    (
        "DbInsert",
        0,
        {"pdatabase": "'erp'", "table": "log", "fields": "{'a': 1}", "stoponerror": "True"},
    ),
    (
        "AgGrid",
        0,
        {"data": "pedidos", "allow_unsafe_jscode": "", "key": "hash", "height": "", "theme": ""},
    ),
    ("dataframe", 0, {"data": "pedidos", "height": "50vh", "hide_index": "True"}),
    ("st_metric", 0, {"label": '"Total"', "value": "total", "bgcolor": '"#eee"'}),
]


def widgets(count):
    for i in range(count):
        kind, indent, code = MIX[i % len(MIX)]
        yield {
            "name": f"w{i}",
            "type": kind,
            "sequence": i + 1,
            "indent": indent,
            "widgetcode": json.dumps(code),
        }


def run():
    import streamlit as st

    from bench.__main__ import Measure

    with database() as url:
        os.environ["QORVA_DATABASE_URL"] = url
        from qorva import database as system
        from qorva import migrate

        migrate.apply(system.normalize(url))
        from utils.library import boardcodegen
        from utils.library.db import Db

        made = []
        for count in (SMALL, LARGE):
            dashid = int(
                Db("insert into dashboard (name) values ('#bench') returning id")
                .execute()
                .iloc[0, 0]
            )
            for w in widgets(count):
                Db(
                    "insert into dashboard_widget (dashboard_id, name, type, sequence, indent, widgetcode)"
                    " values (:d, :name, :type, :sequence, :indent, :widgetcode)",
                    {"d": dashid, **w},
                ).execute(result=False)
            made.append(dashid)
        try:
            st.session_state["user_data"] = {"id": 0, "type": "developer", "login": "bench"}
            small, large = (lambda d=d: boardcodegen.gerarCodigoPython(d) for d in made)
            text = large()
            small()
            compiled = lambda: compile(text, "<string>", "exec")  # noqa: E731
            gc.collect()
            gc.freeze()
            t_small, t_large, t_compile = [], [], []
            for _ in range(ROUNDS):  # interleaved, so all see the same machine
                t_small.append(timed(small))
                t_large.append(timed(large))
                t_compile.append(timed(compiled))
        finally:
            for dashid in made:
                Db("delete from dashboard where id = :id", {"id": dashid}).execute(result=False)
    lines = text.count("\n")
    return [
        Measure(
            f"gerarCodigoPython, {LARGE:,} widgets against {SMALL}",
            statistics.median(t_large),
            statistics.median(t_small),
            f"{SMALL} widgets",
            LARGE / SMALL * 1.2,
        ),
        Measure(
            f"gerarCodigoPython, {LARGE:,} widgets ({lines:,} lines)",
            statistics.median(t_large),
            statistics.median(t_compile),
            "compile() of the text",
            1.0,
        ),
    ]


if __name__ == "__main__":
    from bench.__main__ import main

    sys.exit(main(["codegen"]))
