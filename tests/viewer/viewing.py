"""Helpers of the viewer tests: dashboards, accounts and grants written into the real system
database as an installation holds them, and the dashboard page run in AppTest.

`board.dashboard(code=..., public=...)` writes a dashboard row (code: plain source, or None);
`board.widgets(id, [...])` its widget rows; `board.publish(id)` compiles and stores them as the
editor's publishing does. `view(query, user, **state)` runs pages/dash.py once and gives the
AppTest; `signed(board, type)` makes an account and gives its `user_data`.
"""

import json
import uuid

import streamlit as st
from harness import MAIN, SequenceDatabase, open_app, texts, user_data
from streamlit.testing.v1 import AppTest

__all__ = ["MAIN", "texts"]


# The settings these tests write: the system's, and the per-user ones of the viewer.
FORGET_SETTINGS = (
    "delete from param where key like 'sys\\_%' or key like 'user\\_fav\\_%' "
    "or key like 'x\\_brw\\_height\\_%' or key like 'columns\\_%'"
)


class Board(SequenceDatabase):
    def __init__(self, installation):
        super().__init__(installation)
        self.users: list[int] = []

    def dashboard(self, name="Painel", code=None, public=False, publicid=None, group="Geral"):
        return self.insert(
            "dashboard",
            name=name,
            groupname=group,
            public=public,
            publicid=publicid,
            dashboardcode=code,
        )

    def widgets(self, dashboard_id, widgets):
        for sequence, widget in enumerate(widgets, 1):
            row = {"sequence": sequence, "indent": 0, "widgetcode": {}, **widget}
            if not isinstance(row["widgetcode"], str):
                row["widgetcode"] = json.dumps(row["widgetcode"])
            self.insert("dashboard_widget", dashboard_id=dashboard_id, **row)

    def publish(self, dashboard_id):
        """Generates and stores the dashboard's compiled form, as a developer would."""
        from utils.library import boardcodegen

        st.session_state["user_data"] = {"id": 0, "type": "developer", "login": "dev"}
        try:
            source = boardcodegen.gerarCodigoPython(dashid=dashboard_id)
            boardcodegen.saveDashboardCode(dashboard_id, source)
        finally:
            st.session_state.pop("user_data", None)
        return source

    def user(self, login, type="user", fullname=None):
        made = self.insert(
            "users", login=login, type=type, fullname=fullname or login.title(), active=True
        )
        self.users.append(made)
        return made

    def forget(self):
        self.run("delete from dashboard")
        self.run(FORGET_SETTINGS)
        if self.users:
            for table in ("dashboard_security", "users_logins"):
                self.run(f"delete from {table} where users_id = any(%s)", (self.users,))
            self.remove_accounts("id = any(%s)", (self.users,))

    def grant(self, dashboard_id, user_id):
        self.run(
            "insert into dashboard_security (dashboard_id, users_id) values (%s, %s)",
            (dashboard_id, user_id),
        )

    def setting(self, key, value):
        self.put_params(**{key: value})

    def setting_of(self, key):
        found = self.rows("select value from param where key = %s", (key,))
        return found[0]["value"] if found else None


def signed(board: Board, type="user", login=None, fullname=None) -> dict:
    """A new account of this type, as `user_data` holds it after the login."""
    login = login or f"{type}-{uuid.uuid4().hex[:8]}@x.com"
    user_id = board.user(login, type, fullname)
    return {**user_data(user_id, login, fullname or login.title(), type), "ip_address": None}


def view(query=None, user=None, **state) -> AppTest:
    """One run of the dashboard page with this address and session."""
    query = {key: str(value) for key, value in (query or {}).items()}
    return open_app("pages/dash.py", user, query=query, state=state)


def markdown(at: AppTest) -> str:
    return "\n".join(texts(at.markdown))
