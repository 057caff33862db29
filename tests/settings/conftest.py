"""Fixtures of the configuration page tests: a home of its own (so files written here touch no
other test), an empty parameter store and a signed-in session of a chosen type."""

import shutil
import uuid
from datetime import datetime
from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

MAIN = Path(__file__).resolve().parents[2] / "app" / "main.py"
PAGE = "pages/settings.py"


@pytest.fixture
def home(installation, tmp_path, monkeypatch):
    """A copy of the installation's home folder with its settings and secrets; the tests run in it."""
    copy = tmp_path / "home"
    (copy / "static" / "css").mkdir(parents=True)
    shutil.copytree(installation.home / ".streamlit", copy / ".streamlit")
    monkeypatch.chdir(copy)
    return copy


@pytest.fixture
def store(installation, clean_tables):
    clean_tables("param")

    class Store:
        def get(self, key):
            with installation.connect() as connection:
                row = connection.execute(
                    "select value from param where key = %s", (key,)
                ).fetchone()
            return None if row is None else row[0]

        def put(self, **values):
            with installation.connect() as connection:
                for key, value in values.items():
                    connection.execute(
                        "insert into param (key, value) values (%s, %s) "
                        "on conflict (key) do update set value = excluded.value",
                        (key, value),
                    )

        def keys(self):
            with installation.connect() as connection:
                return {row[0] for row in connection.execute("select key from param")}

    return Store()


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
        at = AppTest.from_file(str(MAIN), default_timeout=60)
        at.session_state["role"] = login
        at.session_state["user_data"] = {
            "id": id,
            "login": login,
            "fullname": "Configurador",
            "type": type,
            "externalid": None,
            "dashboarddefault_id": None,
            "logindate": datetime(2026, 1, 2, 3, 4, 5),
            "ip_address": "10.0.0.7",
        }
        for key, value in state.items():
            at.session_state[key] = value
        at.switch_page(PAGE)
        return at.run()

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


def texts(elements) -> list[str]:
    return [element.value for element in elements]
