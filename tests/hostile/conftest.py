"""Hostile input against the whole system: accounts of every type, the pages in AppTest, and a
fingerprint of every table, to show that a refused or failed step wrote nothing.

`world` (function): one account of each type (`world.people[type]` is its session user), a
super-administrator among them, so the entry page offers the login form. What a test makes in
the definition tables is removed after it.
"""

import hashlib

import pytest
from harness import Grid as GridStandIn
from harness import (
    SequenceDatabase,
    home,  # noqa: F401  (a fixture: the installation's home copied, for the file tests)
    stand_in_grid,
    user_data,
)
from psycopg import sql
from streamlit.testing.v1.element_tree import Block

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


class World(SequenceDatabase):
    def __init__(self, installation):
        super().__init__(installation)
        self.people: dict[str, dict] = {}

    def empty(self):
        names = sql.SQL(", ").join(map(sql.Identifier, TABLES))
        self.run(sql.SQL("truncate {} cascade").format(names))

    def account(self, type, login=None, fullname=None, password="segredo"):
        from utils.library.login import hashPassword

        login = login or f"{type}@hostil.example"
        fullname = fullname or type.title()
        id = self.insert(
            "users",
            login=login,
            type=type,
            password=hashPassword(password),
            fullname=fullname,
            active=True,
        )
        return user_data(id, login, fullname, type)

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
        with self.connect() as connection:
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


class Grid(GridStandIn):
    """`chosen[caption] = [ids]` selects those rows in the grid whose frame has a column of that
    caption; every other grid reports no selection."""

    def __init__(self):
        super().__init__({})

    def selected(self, frame):
        return next((ids for caption, ids in self.chosen.items() if caption in frame.columns), None)


@pytest.fixture
def grid(monkeypatch):
    return stand_in_grid(monkeypatch, Grid())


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
