"""Fixtures of the configuration page tests: a home of its own (so files written here touch no
other test), an empty parameter store and a signed-in session of a chosen type."""

import uuid

import pytest
from harness import MAIN, WEB, Database, browser, home, open_app, page, texts, user_data

__all__ = ["MAIN", "WEB", "browser", "home", "page", "texts"]
PAGE = "pages/settings.py"


@pytest.fixture
def store(installation, clean_tables):
    clean_tables("param")

    class Store(Database):
        def get(self, key):
            return self.value("select value from param where key = %s", key)

        def put(self, **values):
            self.put_params(**values)

        def keys(self):
            return {row["key"] for row in self.rows("select key from param")}

    return Store(installation)


def add_user(installation, login, type="developer", fullname="Ana", active=True):
    with installation.connect() as connection:
        return connection.execute(
            "insert into users (login, type, fullname, active) values (%s, %s, %s, %s) returning id",
            (login, type, fullname, active),
        ).fetchone()[0]


@pytest.fixture
def open_settings(installation, home, store):
    """open_settings(type, **session) runs the page for a signed-in user of that type."""

    def open_page(type="admin", **state):
        login = f"cfg-{uuid.uuid4().hex[:8]}@example.com"
        # The table knows four types; the session may carry any other.
        known = type if type in ("user", "developer", "admin", "superadmin") else "user"
        id = add_user(installation, login, type=known, fullname="Configurador")
        return open_app(PAGE, user_data(id, login, "Configurador", type), state=state)

    return open_page


def editors(at) -> dict:
    """The code editors of the run, by key ("" for the unkeyed one): the arguments they were given."""
    import json

    found = {}
    for element in at.get("component_instance"):
        if element.proto.component_name.endswith("streamlit_ace"):
            arguments = json.loads(element.proto.json_args)
            found[arguments.get("key") or ""] = arguments
    return found


def submit(at, label):
    [button] = [b for b in at.button if b.label == label]
    return button.click().run()
