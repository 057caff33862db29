"""Accounts, groups and dashboards in the real system database, and the pages in AppTest."""

import importlib.util
from datetime import datetime
from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

MAIN = Path(__file__).resolve().parents[2] / "app" / "main.py"
# Emptied around each test. Deleting, not truncating: the rows that other features keep for an
# account or a group go with it by their own foreign keys.
TABLES = ("users", "usersgroups", "companies")


class Records:
    """Rows written straight into the database, the way an installation would hold them."""

    def __init__(self, installation):
        self.installation = installation
        self.dashboards: list[int] = []

    def rows(self, sql, params=()):
        with self.installation.connect() as connection:
            cursor = connection.execute(sql, params)
            names = [column.name for column in cursor.description]
            return [dict(zip(names, row, strict=True)) for row in cursor.fetchall()]

    def run(self, sql, params=()):
        with self.installation.connect() as connection:
            connection.execute(sql, params)

    def insert(self, table, **columns):
        names = ", ".join(columns)
        marks = ", ".join(["%s"] * len(columns))
        sql = f"insert into {table} ({names}) values ({marks}) returning id"
        return self.rows(sql, list(columns.values()))[0]["id"]

    def user(self, login, type="user", password=None, fullname=None, active=True, **more):
        from utils.library.login import hashPassword

        stored = hashPassword(password) if password is not None else None
        return self.insert(
            "users",
            login=login,
            type=type,
            password=stored,
            fullname=fullname,
            active=active,
            **more,
        )

    def group(self, name, *members):
        group = self.insert("usersgroups", name=name)
        for member in members:
            self.run(
                "insert into users_usersgroups (users_id, usersgroups_id) values (%s, %s)",
                (member, group),
            )
        return group

    def dashboard(self, name, group="Geral", public=False, primary=False):
        dashboard = self.insert(
            "dashboard", name=name, groupname=group, public=public, primarydash=primary
        )
        self.dashboards.append(dashboard)
        return dashboard

    def grant(self, dashboard, user=None, group=None):
        self.run(
            "insert into dashboard_security (dashboard_id, users_id, usersgroups_id) "
            "values (%s, %s, %s)",
            (dashboard, user, group),
        )

    def account(self, id):
        return self.rows("select * from users where id = %s", (id,))[0]


def _empty(records: "Records"):
    for table in TABLES:
        records.run(f"delete from {table}")


@pytest.fixture
def records(installation):
    made = Records(installation)
    _empty(made)
    yield made
    _empty(made)
    if made.dashboards:
        made.run("delete from dashboard where id = any(%s)", (made.dashboards,))
    made.run("delete from param where key like 'user_fav_%%' or key like 'sys_init_%%'")


def session_user(records: Records, id: int, role=None) -> dict:
    """`user_data` as the login writes it, for account `id`."""
    row = records.account(id)
    return {
        "id": row["id"],
        "login": row["login"],
        "fullname": row["fullname"],
        "type": row["type"],
        "externalid": row["externaluser"],
        "dashboarddefault_id": row["dashboarddefault_id"],
        "logindate": datetime(2026, 1, 2, 3, 4, 5),
        "ip_address": "10.0.0.7",
    }


def open_page(page=None, user=None, role=None, **state) -> AppTest:
    """The application in AppTest, on `page` ("pages/users.py"), signed in as `user`."""
    at = AppTest.from_file(str(MAIN), default_timeout=60)
    if user is not None:
        at.session_state["role"] = role or user["login"]
        at.session_state["user_data"] = user
    for key, value in state.items():
        at.session_state[key] = value
    if page:
        at.switch_page(page)
    return at.run()


def button(at: AppTest, label: str):
    """The one button with this label."""
    found = [b for b in at.button if b.label == label]
    assert len(found) == 1, [b.label for b in at.button]
    return found[0]


def texts(elements) -> list[str]:
    return [element.value for element in elements]


def _load(name, file):
    # The Chromium fixtures and helpers of the browser journeys, shared rather than repeated.
    path = Path(__file__).resolve().parents[1] / "browser" / file
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_harness = _load("users_browser_harness", "conftest.py")
browsing = _load("users_browser_browsing", "browsing.py")
browser = _harness.browser


@pytest.fixture
def ui():
    """wait_idle(page) and screenshot(page, name) of the browser journeys."""
    return browsing


@pytest.fixture
def fresh(browser):
    """new() gives a page in a browser context of its own: a browser with no cookies yet."""
    contexts = []

    def new():
        context = browser.new_context(viewport={"width": 1366, "height": 768}, locale="pt-BR")
        context.set_default_timeout(30_000)
        contexts.append(context)
        return context.new_page()

    yield new
    for context in contexts:
        context.close()


@pytest.fixture(scope="session")
def app_server(installation, tmp_path_factory):
    """The application served by the framework in a process of its own; gives its address.

    The journeys use this rather than the `server` fixture: `qorva serve` loads the grid add-on
    before the framework's runtime exists, so the add-on's page is not registered there."""
    log = tmp_path_factory.mktemp("users_app") / "app.log"
    app = _harness.AppProcess(MAIN, installation.home, log)
    try:
        app.wait_until_healthy()
        yield app.base
    finally:
        app.stop()
