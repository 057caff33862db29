"""The widget editor against the real database, in AppTest.

The grid add-on does not draw in AppTest, so `grid` stands in for it: it keeps the frames it
was given and answers with the rows a test chooses (`grid.chosen = [id]`), as the add-on
reports a user's selection.
"""

import json

import harness as _harness
import pytest
from harness import (
    MAIN,
    SequenceDatabase,
    account_data,
    app_server,
    browser,
    fresh_pages,
    open_app,
    stand_in_grid,
    texts,
)
from harness import browsing as ui
from streamlit.testing.v1 import AppTest

__all__ = ["MAIN", "app_server", "browser", "texts", "ui", "_harness"]
PAGE = "pages/widget_studio.py"
WIDGETS = "_df_utils.library.crud_dashboard_widget"


@pytest.fixture(autouse=True)
def choices_hold_typed_values(monkeypatch):
    """AppTest reports a selectbox's value by its place among the options, and fails for a
    value outside them, which a box that accepts new options holds (the widget form's do). The
    browser sends the text itself: so does this."""
    from streamlit.proto.WidgetStates_pb2 import WidgetState
    from streamlit.testing.v1 import element_tree

    def widget_state(self):
        state = WidgetState()
        state.id = self.id
        if self.value is None or not self.options:
            return state
        text = element_tree._format_value_for_widget(self.format_func, self.value)
        if text in self.options or self.proto.accept_new_options:
            state.string_value = text
        return state

    monkeypatch.setattr(element_tree.Selectbox, "_widget_state", property(widget_state))


class Tables:
    """The rows chosen in data frames that offer a selection, by the frame's key: the browser
    sends them on every run, and AppTest, which has no such widget, now does too."""

    def __init__(self):
        self.chosen: dict[str, list[int]] = {}

    def states(self, tree, states):
        from streamlit.proto.WidgetStates_pb2 import WidgetState

        for node in tree.dataframe:
            for key, rows in self.chosen.items():
                if node.id.endswith("-" + key):
                    state = WidgetState()
                    state.id = node.id
                    state.string_value = json.dumps({"selection": {"rows": rows, "columns": []}})
                    states.widgets.append(state)
        return states


@pytest.fixture
def tables(monkeypatch):
    from streamlit.testing.v1 import element_tree

    made = Tables()
    original = element_tree.ElementTree.get_widget_states
    monkeypatch.setattr(
        element_tree.ElementTree,
        "get_widget_states",
        lambda tree: made.states(tree, original(tree)),
    )
    return made


@pytest.fixture
def grid(monkeypatch):
    return stand_in_grid(monkeypatch)


class Store(SequenceDatabase):
    """Dashboards, widgets and users written straight into the database."""

    def __init__(self, installation):
        super().__init__(installation)
        self.users: list[int] = []

    def user(self, login, type="admin", fullname=None, password=None):
        from utils.library.login import hashPassword

        stored = hashPassword(password) if password is not None else None
        id = self.insert(
            "users",
            login=login,
            type=type,
            fullname=fullname or login,
            active=True,
            password=stored,
        )
        self.users.append(id)
        return id

    def session_user(self, id):
        return account_data(self, id)

    def dashboard(self, name="Vendas", group="Geral", publicid=None, **more):
        return self.insert("dashboard", name=name, groupname=group, publicid=publicid, **more)

    def widget(self, dashboard, name, type="text_input", sequence=None, code=None, **more):
        if sequence is None:
            sequence = 1 + (
                self.value(
                    "select coalesce(max(sequence), 0) from dashboard_widget where dashboard_id = %s",
                    (dashboard,),
                )
                or 0
            )
        if code is not None and not isinstance(code, str):
            code = json.dumps(code)
        return self.insert(
            "dashboard_widget",
            dashboard_id=dashboard,
            name=name,
            type=type,
            sequence=sequence,
            widgetcode=code if code is not None else "{}",
            **more,
        )

    def widgets(self, dashboard, *columns):
        """The dashboard's widgets in sequence: (name, sequence) or the columns asked for."""
        wanted = ", ".join(columns or ("name", "sequence"))
        rows = self.rows(
            f"select {wanted} from dashboard_widget where dashboard_id = %s order by sequence, id",
            (dashboard,),
        )
        return [tuple(row.values()) for row in rows]


@pytest.fixture
def store(installation):
    made = Store(installation)
    made.rows("delete from dashboard")
    yield made
    made.rows("delete from dashboard")
    if made.users:
        made.remove_accounts("id = any(%s)", (made.users,))
    made.rows("delete from param where key like 'sys_editor_%%' or key like 'sys_ollama_%%'")


def open_page(page, user: dict | None, role="x", query=None, run=True, **state) -> AppTest:
    """A page in AppTest, signed in as `user`, with `state` in the session."""
    return open_app(page, user, role=role, query=query, state=state, run=run)


def open_editor(user: dict | None, role="x", query=None, run=True, **state) -> AppTest:
    """The editor page in AppTest, signed in as `user`, with `state` in the session."""
    return open_page(PAGE, user, role, query, run, **state)


def button(at: AppTest, label=None, help=None, key=None):
    """The one button with this label, help text or key."""
    found = [
        b
        for b in at.button
        if (label is None or b.label == label)
        and (help is None or b.help == help)
        and (key is None or b.key == key)
    ]
    assert len(found) == 1, [(b.label, b.help) for b in at.button]
    return found[0]


def listed(at: AppTest, column="Name") -> list:
    return list(at.session_state[WIDGETS][column])


fresh = fresh_pages(1600, 900)
