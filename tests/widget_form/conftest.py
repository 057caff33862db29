"""The widget form against the real database, in AppTest.

`board` writes dashboards and widget rows and reads them back. `form_page` is the form's test
app (apps/form_page.py) signed in as a developer; `form_page.open(mode, id, ...)` draws the
form, `form_page.code(id)` opens the code dialog.

AppTest hands a select box only values among its options, while a browser sends any text a
box that accepts new options holds: `_selectbox_state` sends what the box holds, as the
browser does, so that stored values outside the options survive a run.
"""

import json
from pathlib import Path

import harness as _harness
import pytest
from harness import Database, browser, browsing, page, ui
from streamlit.proto.WidgetStates_pb2 import WidgetState
from streamlit.testing.v1 import AppTest
from streamlit.testing.v1 import element_tree as tree

__all__ = ["browser", "browsing", "page", "ui"]
APPS = Path(__file__).resolve().parent / "apps"
USER = {"id": 7, "login": "dev", "fullname": "Dev Eloper", "type": "developer"}


def _selectbox_index(self):
    if self.value is None:
        return None
    formatted = tree._format_value_for_widget(self.format_func, self.value)
    return self.options.index(formatted) if formatted in self.options else None


def _selectbox_state(self):
    state = WidgetState()
    state.id = self.id
    if self.value is not None:
        state.string_value = tree._format_value_for_widget(self.format_func, self.value)
    return state


tree.Selectbox.index = property(_selectbox_index)
tree.Selectbox._widget_state = property(_selectbox_state)


class Board(Database):
    """Dashboards and widget rows written straight into the database."""

    def dashboard(self, widgets=(), name="Painel do formulário"):
        """A dashboard with these widgets (dicts of columns; a dict widgetcode becomes JSON),
        numbered 1, 2, ... unless they say otherwise. Gives (dashboard id, widget ids)."""
        dashboard = self.rows("insert into dashboard (name) values (%s) returning id", name)[0][
            "id"
        ]
        ids = [self.widget(dashboard, sequence=n, **w) for n, w in enumerate(widgets, 1)]
        return dashboard, ids

    def widget(self, dashboard, **columns):
        row = {"indent": 0, "widgetcode": {}, **columns}
        if isinstance(row["widgetcode"], dict):
            row["widgetcode"] = json.dumps(row["widgetcode"])
        names = ", ".join(["dashboard_id", *row])
        marks = ", ".join(["%s"] * (len(row) + 1))
        sql = f"insert into dashboard_widget ({names}) values ({marks}) returning id"
        return self.rows(sql, dashboard, *row.values())[0]["id"]

    def widgets(self, dashboard):
        return self.rows(
            "select * from dashboard_widget where dashboard_id = %s order by sequence, id",
            dashboard,
        )

    def get(self, widget):
        rows = self.rows("select * from dashboard_widget where id = %s", widget)
        return rows[0] if rows else None

    def order(self, dashboard):
        return [(w["name"], w["sequence"]) for w in self.widgets(dashboard)]


@pytest.fixture
def board(installation):
    yield Board(installation)
    with installation.connect() as connection:
        connection.execute("delete from dashboard")


class FormPage:
    def __init__(self):
        self.at = AppTest.from_file(str(APPS / "form_page.py"), default_timeout=60)
        self.at.session_state["user_data"] = dict(USER)
        self.at.session_state["role"] = USER["login"]
        self.at.session_state["height_of_grid"] = 800

    def generated(self, dashboard, **options) -> str:
        """The generator's code for the dashboard, made as the form's author; the generator reads
        the author from the session outside a page run, so they are signed out after."""
        import streamlit as st
        from utils.library import boardcodegen

        st.session_state["user_data"] = dict(self.at.session_state["user_data"])
        try:
            return boardcodegen.gerarCodigoPython(dashboard, **options)
        finally:
            st.session_state.pop("user_data", None)

    def open(self, mode, id=None, dashboard=None, sequencia=1, indent=0, kind=None):
        """Draws the form (again, after a save) and runs the page."""
        self.at.session_state["dashboard"] = dashboard
        self.at.session_state["open"] = (mode, id, dashboard, sequencia, indent, kind)
        return self.run()

    def close(self):
        """A run without the form, as the editor's after a save: the inputs of a form that is
        not drawn are dropped."""
        self.at.session_state["open"] = None
        self.at.session_state["code"] = None
        return self.run()

    def code(self, widget, dashboard):
        self.at.session_state["dashboard"] = dashboard
        self.at.session_state["select"] = widget
        self.at.session_state["code"] = (widget, dashboard)
        return self.run()

    def run(self):
        self.at.run()
        assert not self.at.exception, self.at.exception
        return self.at

    def field(self, key):
        return self.at.session_state[key] if key in self.at.session_state else None

    def button(self, label):
        (found,) = [b for b in self.at.button if b.label == label]
        return found

    def press(self, label):
        self.button(label).click()
        return self.run()

    def save(self, mode="UPDATE"):
        labels = {
            "CREATION": ":material/save: Add (Ctrl+S)",
            "UPDATE": ":material/save: Save (Ctrl+S)",
            "UPDATEONLY": ":material/save: Save and continue (Ctrl+S)",
            "DELETE": ":material/delete: Delete (Ctrl+S)",
            "VIEW": ":material/visibility: View (Ctrl+S)",
        }
        return self.press(labels[mode])

    def texts(self, kind):
        return [element.value for element in getattr(self.at, kind)]

    def editors(self):
        """The code editors drawn on the last run: {key: the arguments the add-on got}."""
        return {
            element.key: json.loads(element.proto.json_args)
            for element in self.at.get("component_instance")
            if "ace" in element.proto.component_name
        }

    def parameter_key(self, dashboard, widget, kind, name, mode=None):
        """The session key of a parameter's input in the form of `mode` (a new widget's, or a
        stored one's update, unless given): its place in the kind's catalogue counts."""
        import streamlit as st
        from utils.pyx._widget_studio import get_signature_details

        names = list(get_signature_details(st, kind))
        number = names.index(name) + 1 if name in names else len(names)
        mode = mode or ("CREATION" if widget is None else "UPDATE")
        return f"p_{dashboard}_{mode}_{widget}_{name}_{number}"


@pytest.fixture
def form_page(installation):
    return FormPage()


@pytest.fixture
def harness():
    return _harness
