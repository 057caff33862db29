"""Hostile input against the whole system: accounts of every type, the pages in AppTest, and a
fingerprint of every table, to show that a refused or failed step wrote nothing.

`world` (function): one account of each type (`world.people[type]` is its session user), a
super-administrator among them, so the entry page offers the login form. What a test makes in
the definition tables is removed after it.
"""

import hashlib
from datetime import datetime
from pathlib import Path

import pytest
from psycopg import sql
from streamlit.testing.v1 import AppTest
from streamlit.testing.v1.element_tree import Block

MAIN = Path(__file__).resolve().parents[2] / "app" / "main.py"
TYPES = ("user", "developer", "admin", "superadmin")
# Emptied before and after each test: the rows a test makes, with what hangs on them.
TABLES = (
    "users",
    "usersgroups",
    "companies",
    "dashboard",
    "report",
    "tasks",
    "triggers",
    "dynamictypes",
    "packages",
    "packagesimport",
)
# Keys the pages write as a session passes by; every other row of param is the installation's.
KEPT_PARAMS = ("triggers_version",)


class World:
    def __init__(self, installation):
        self.installation = installation
        self.people: dict[str, dict] = {}

    def rows(self, text, params=()):
        with self.installation.connect() as connection:
            cursor = connection.execute(text, params)
            if cursor.description is None:
                return []
            names = [column.name for column in cursor.description]
            return [dict(zip(names, row, strict=True)) for row in cursor.fetchall()]

    def value(self, text, params=()):
        rows = self.rows(text, params)
        return next(iter(rows[0].values())) if rows else None

    def insert(self, table, **columns):
        names = sql.SQL(", ").join(map(sql.Identifier, columns))
        marks = sql.SQL(", ").join(sql.Placeholder() * len(columns))
        text = sql.SQL("insert into {} ({}) values ({}) returning id").format(
            sql.Identifier(table), names, marks
        )
        with self.installation.connect() as connection:
            return connection.execute(text, list(columns.values())).fetchone()[0]

    def empty(self):
        with self.installation.connect() as connection:
            names = sql.SQL(", ").join(map(sql.Identifier, TABLES))
            connection.execute(sql.SQL("truncate {} cascade").format(names))

    def account(self, type, login=None, fullname=None, password="segredo"):
        from utils.library.login import hashPassword

        login = login or f"{type}@hostil.example"
        id = self.insert(
            "users",
            login=login,
            type=type,
            password=hashPassword(password),
            fullname=fullname or type.title(),
            active=True,
        )
        return {
            "id": id,
            "login": login,
            "fullname": fullname or type.title(),
            "type": type,
            "externalid": None,
            "dashboarddefault_id": None,
            "logindate": datetime(2026, 1, 2, 3, 4, 5),
            "ip_address": "10.0.0.7",
        }

    def tables(self) -> dict[str, str]:
        """A digest of the rows of every table of the system database, by table."""
        names = [
            row["table_name"]
            for row in self.rows(
                "select table_name from information_schema.tables "
                "where table_schema = 'public' and table_type = 'BASE TABLE' order by 1"
            )
        ]
        digests = {}
        with self.installation.connect() as connection:
            for name in names:
                rows = connection.execute(
                    sql.SQL("select t::text from {} t").format(sql.Identifier(name))
                ).fetchall()
                if name == "param":
                    rows = [
                        r for r in rows if not r[0].startswith(tuple(f"({k}," for k in KEPT_PARAMS))
                    ]
                digests[name] = hashlib.sha256(
                    "\n".join(sorted(r[0] for r in rows)).encode()
                ).hexdigest()
        return digests


def unchanged(world: World, before: dict[str, str]) -> None:
    """Asserts that no table changed since `before`; names the changed ones with their rows."""
    after = world.tables()
    changed = {
        t: world.rows(sql.SQL("select * from {}").format(sql.Identifier(t)))
        for t in after
        if after[t] != before.get(t)
    }
    assert not changed, changed


@pytest.fixture
def world(installation):
    made = World(installation)
    made.empty()
    for type in TYPES:
        made.people[type] = made.account(type)
    yield made
    made.empty()


class Grid:
    """Stands for the grid in AppTest: `chosen[caption] = [ids]` selects those rows in the grid
    whose frame has a column of that caption; every other grid reports no selection."""

    def __init__(self):
        self.chosen: dict[str, list[int]] = {}

    def __call__(self, data, *args, **kwargs):
        ids = next((ids for caption, ids in self.chosen.items() if caption in data.columns), None)
        return {
            "selected_rows_id": None if ids is None else [str(i) for i in ids],
            "columns_state": None,
        }


@pytest.fixture
def grid(monkeypatch):
    import utils.library.grid as adapter

    fake = Grid()
    monkeypatch.setattr(adapter, "AgGrid", fake)
    return fake


def open_app(page=None, user=None, query=None, **state) -> AppTest:
    """The application in AppTest on `page`, as `user` (a visitor when None)."""
    at = AppTest.from_file(str(MAIN), default_timeout=60)
    if user is not None:
        at.session_state["role"] = user["login"]
        at.session_state["user_data"] = user
    for key, value in state.items():
        at.session_state[key] = value
    for key, value in (query or {}).items():
        at.query_params[key] = value
    if page:
        at.switch_page(page)
    return at.run()


def _text(node) -> str:
    for name in ("value", "label", "body"):
        try:
            found = getattr(node, name)
        except Exception:
            continue
        if isinstance(found, str):
            return found
    return ""


def drawn(block) -> list[tuple[str, str]]:
    """The elements under a block, in order, as (type, text); blocks as ("<type>", "")."""
    out = []
    for child in block.children.values():
        if isinstance(child, Block):
            out.append((f"<{child.type}>", _text(child)))
            out.extend(drawn(child))
        else:
            out.append((child.type, _text(child)))
    return out


def raw_html(at) -> list[str]:
    """The texts that the page hands to the browser as markup: html elements and markdown with
    raw HTML allowed."""
    found = []
    for node in at:
        if node.type == "html":
            found.append(node.proto.body)
        elif node.type == "markdown" and node.proto.allow_html:
            found.append(node.proto.body)
    return found


def texts(elements) -> list[str]:
    return [element.value for element in elements]
