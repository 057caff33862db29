"""The widget editor's rerun on a dashboard of 500 widgets against one of 20: the page with its
browser, a selected widget and its edit form, as a click anywhere reruns it. Twenty-five times
the widgets may cost at most three times the time, and must cost the same number of queries:
the browser reads its rows only when they change.

`python -m bench editor`, or alone: `python -m bench.bench_editor`.
"""

import gc
import json
import os
import statistics
import sys
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

if __package__ in (None, ""):  # run as a file
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "app"))

ROUNDS = 7
SMALL, LARGE = 20, 500
LIMIT = 3.0
MAIN = Path(__file__).resolve().parent.parent / "app" / "main.py"

# A dashboard repeats these in turn: containers, inputs with labels, data, code, conditions.
MIX = [
    ("columns", 0, {"spec": "2"}, {}),
    (
        "selectbox",
        0,
        {"label": '"Loja"', "options": '["A", "B"]'},
        {"masterwidget": "cols", "masterwidgetindex": 0},
    ),
    ("sql", 0, {"pdatabase": "postgresql", "sql": "select 1 as x"}, {}),
    ("AgGrid", 0, {"data": "vendas", "key": ""}, {"condition": 'loja == "A"'}),
    ("python", 0, {"code": "total = 1", "after": "x = 2"}, {"editing": True}),
    ("text_input", 4, {"label": '"Nome"'}, {}),
    ("st_metric", 0, {"label": '"Total"', "value": "total", "bgcolor": '"#eee"'}, {}),
    ("line_chart", 0, {"data": "vendas"}, {}),
]


@contextmanager
def installation():
    """A home of its own with the tables made, on QORVA_DATABASE_URL or an embedded server."""
    from qorva import database as system
    from qorva import migrate
    from qorva.home import prepare

    with tempfile.TemporaryDirectory(prefix="qorva-bench-editor-") as folder:
        home = prepare(Path(folder))
        url, server = os.environ.get("QORVA_DATABASE_URL"), None
        if not url:
            from qorva.embedded import EmbeddedPostgres

            server = EmbeddedPostgres(home.path)
            url = system.as_text(server.start())
        try:
            migrate.apply(system.normalize(url))
            os.environ["QORVA_DATABASE_URL"] = url
            os.environ["QORVA_HOME"] = str(home.path)
            here = os.getcwd()
            os.chdir(home.path)
            try:
                yield
            finally:
                os.chdir(here)
        finally:
            if server is not None:
                server.stop()


def dashboard(size: int) -> tuple[int, int]:
    """A dashboard of `size` widgets; its id and its first widget's."""
    from utils.library.db import Db

    dashid = int(
        Db(
            "insert into dashboard (name, groupname) values (:n, 'Bench') returning id",
            {"n": f"b{size}"},
        )
        .execute()
        .iloc[0, 0]
    )
    for i in range(size):
        kind, indent, code, more = MIX[i % len(MIX)]
        name = "cols" if kind == "columns" else f"w{i}"
        Db(
            "insert into dashboard_widget (dashboard_id, name, type, sequence, indent, widgetcode, "
            "masterwidget, masterwidgetindex, condition, editing, users_editing_id) values (:d, :name, :type, "
            ":sequence, :indent, :code, :master, :index, :condition, :editing, 1)",
            {
                "d": dashid,
                "name": name,
                "type": kind,
                "sequence": i + 1,
                "indent": indent,
                "code": json.dumps(code),
                "master": more.get("masterwidget"),
                "index": more.get("masterwidgetindex"),
                "condition": more.get("condition"),
                "editing": more.get("editing", False),
            },
        ).execute(result=False)
    first = Db(
        "select min(id) from dashboard_widget where dashboard_id = :d", {"d": dashid}
    ).execute()
    return dashid, int(first.iloc[0, 0])


class Statements:
    """Counts the statements sent to the database."""

    def __init__(self):
        from utils.library import db

        self.count = 0
        self.original = db._execute

        def counted(target, raw, statements, want_rows):
            self.count += len(statements)
            return self.original(target, raw, statements, want_rows)

        db._execute = counted


def selecting(widget_id):
    """The grid as it answers after the user ticked one row: the add-on still draws every row."""
    from utils.library import grid

    drawn = grid.AgGrid

    def answer(*args, **kwargs):
        drawn(*args, **kwargs)
        return {"selected_rows_id": [str(widget_id)], "columns_state": None}

    return answer


def typed_choices():
    """AppTest reports a selectbox by the place of its value among the options and fails for a
    value outside them, which the widget form's boxes that accept new options hold; the browser
    sends the text itself, and so does AppTest after this."""
    from streamlit.proto.WidgetStates_pb2 import WidgetState
    from streamlit.testing.v1 import element_tree

    def widget_state(self):
        state = WidgetState()
        state.id = self.id
        if self.value is not None and self.options:
            text = element_tree._format_value_for_widget(self.format_func, self.value)
            if text in self.options or self.proto.accept_new_options:
                state.string_value = text
        return state

    element_tree.Selectbox._widget_state = property(widget_state)


def editor(dashid: int, widget_id: int):
    from streamlit.testing.v1 import AppTest

    at = AppTest.from_file(str(MAIN), default_timeout=120)
    at.session_state["role"] = "bench"
    at.session_state["user_data"] = {
        "id": 1,
        "login": "bench",
        "fullname": "Bench",
        "type": "developer",
    }
    at.query_params["id"] = str(dashid)
    at.switch_page("pages/widget_studio.py")
    return at


def run():
    from bench.__main__ import Measure

    with installation():
        from utils.library import grid

        grid.install()
        typed_choices()
        plain = grid.AgGrid
        sessions, counts = {}, {}
        statements = Statements()
        for size in (SMALL, LARGE):
            dashid, first = dashboard(size)
            grid.AgGrid = selecting(first)
            at = editor(dashid, first)
            at.run()
            at.run()  # the widget is selected and its form loaded
            problems = [e.message for e in at.exception]
            if problems:
                raise RuntimeError(f"the editor failed on {size} widgets: {problems}")
            before = statements.count
            at.run()
            counts[size] = statements.count - before
            sessions[size] = (at, first)
        gc.collect()
        gc.freeze()
        times = {SMALL: [], LARGE: []}
        for _ in range(ROUNDS):  # interleaved, so both see the same machine
            for size, (at, first) in sessions.items():
                grid.AgGrid = selecting(first)
                start = time.perf_counter()
                at.run()
                times[size].append(time.perf_counter() - start)
        grid.AgGrid = plain
    if counts[SMALL] != counts[LARGE]:
        raise RuntimeError(
            f"a rerun sent {counts[LARGE]} statements for {LARGE} widgets, {counts[SMALL]} for {SMALL}"
        )
    return [
        Measure(
            f"editor rerun, {LARGE} widgets against {SMALL} ({counts[LARGE]} statements each)",
            statistics.median(times[LARGE]),
            statistics.median(times[SMALL]),
            f"{SMALL} widgets",
            LIMIT,
        )
    ]


if __name__ == "__main__":
    from bench.__main__ import main

    sys.exit(main(["editor"]))
