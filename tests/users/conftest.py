"""Accounts, groups and dashboards in the real system database, and the pages in AppTest."""

import harness as _harness
import pytest
from harness import (
    MAIN,
    SequenceDatabase,
    account_data,
    app_server,
    browser,
    browsing,
    fresh_pages,
    open_app,
    texts,
    ui,
)
from streamlit.testing.v1 import AppTest

__all__ = ["MAIN", "app_server", "browser", "browsing", "texts", "ui", "_harness"]
# Emptied around each test. Deleting, not truncating: the rows that other features keep for an
# account or a group go with it by their own foreign keys.
TABLES = ("users", "usersgroups", "companies")


class Records(SequenceDatabase):
    """Rows written straight into the database, the way an installation would hold them."""

    def __init__(self, installation):
        super().__init__(installation)
        self.dashboards: list[int] = []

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
    return account_data(records, id)


def open_page(page=None, user=None, role=None, **state) -> AppTest:
    """The application in AppTest, on `page` ("pages/users.py"), signed in as `user`."""
    return open_app(page, user, role=role, state=state)


def button(at: AppTest, label: str):
    """The one button with this label."""
    found = [b for b in at.button if b.label == label]
    assert len(found) == 1, [b.label for b in at.button]
    return found[0]


fresh = fresh_pages(1366, 768)
