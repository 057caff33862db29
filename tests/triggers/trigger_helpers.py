"""What the trigger tests share: trigger rows written into the test installation's database,
the code that records what a trigger was given, and readers of the tables.

`Triggers.add(table, code, *flags, **columns)` writes an active trigger ("before_insert",
"after_update", ...) and gives its id; `Triggers.log()` gives what RECORD wrote, in order.
"""

import json
from datetime import datetime
from pathlib import Path

from utils.library import triggers as triggers_module
from utils.library.db import Db

TABLES = ("triggers_savepoints", "triggers")

ITEMS = "create table {name} (id integer primary key {auto}, name text, qty integer)"
SEEN = "create table trg_seen (id serial primary key, what text)"

# What a trigger body calls to record the names it was given.
RECORD = (
    "import json\n"
    "conn.query(None, pdatabase='postgresql').insert('trg_seen', {'what': json.dumps({"
    "'event': event, 'action': action, 'pdatabase': pdatabase, 'table': table, "
    "'new': new, 'old': old, 'params': params}, default=str)})\n"
)


def enciphered(text: str) -> str:
    from utils.library.crypt import code_key, encrypt_string, string_to_32_bytes

    return "{CRYPT2}|\n" + encrypt_string(text, string_to_32_bytes(code_key()))


class Triggers:
    def __init__(self, installation):
        self.installation = installation

    def rows(self, sql, *params):
        with self.installation.connect() as connection:
            cursor = connection.execute(sql, params)
            names = [column.name for column in cursor.description]
            return [dict(zip(names, row, strict=True)) for row in cursor.fetchall()]

    def add(self, table, code, *flags, connection="postgresql", name="t", active=True, **more):
        columns = {
            "connectionname": connection,
            "tablename": table,
            "triggername": name,
            "active": active,
            "triggercode": code,
            **{flag: True for flag in flags},
            **more,
        }
        names = ", ".join(columns)
        marks = ", ".join(["%s"] * len(columns))
        [row] = self.rows(
            f"insert into triggers ({names}) values ({marks}) returning id", *columns.values()
        )
        triggers_module.forget()
        return row["id"]

    def log(self) -> list[dict]:
        rows = Db("select what from trg_seen order by id").execute()
        return [json.loads(what) for what in rows["what"]]


def stored(table="trg_items", connection=None) -> list[dict]:
    frame = Db(f"select * from {table} order by id", pdatabase=connection).execute()
    return frame.astype(object).where(frame.notna(), None).to_dict(orient="records")


# -- the page ------------------------------------------------------------------------------------

MAIN = Path(__file__).resolve().parents[2] / "app" / "main.py"
PAGE = "pages/triggers.py"
BROWSER_KEY = "_df_utils.library.crud_triggers"
REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


def session_user(installation, login="autor@example.com", type="developer", fullname="Ana"):
    """A users row and the `user_data` that the login writes for it."""
    with installation.connect() as connection:
        connection.execute("delete from users where login = %s", (login,))
        id = connection.execute(
            "insert into users (login, type, fullname) values (%s, %s, %s) returning id",
            (login, type, fullname),
        ).fetchone()[0]
    return {
        "id": id,
        "login": login,
        "fullname": fullname,
        "type": type,
        "externalid": None,
        "dashboarddefault_id": None,
        "logindate": datetime(2026, 1, 2, 3, 4, 5),
        "ip_address": "10.0.0.7",
    }


def open_page(user, **state):
    from streamlit.testing.v1 import AppTest

    at = AppTest.from_file(str(MAIN), default_timeout=60)
    at.session_state["role"] = user["login"]
    at.session_state["user_data"] = user
    for key, value in state.items():
        at.session_state[key] = value
    at.switch_page(PAGE)
    return at.run()


def texts(elements) -> list[str]:
    return [element.value for element in elements]


def plain(stored):
    from utils.library.triggers import _plain_code

    return None if stored is None else _plain_code(stored)


def _load(name, file):
    # The Chromium fixtures and helpers of the browser journeys, shared rather than repeated.
    import importlib.util

    path = Path(__file__).resolve().parents[1] / "browser" / file
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_harness = _load("triggers_browser_harness", "conftest.py")
browsing = _load("triggers_browser_browsing", "browsing.py")
