"""Fixtures for the code generator: dashboards written into the test installation's database,
a signed-in author, and the generator itself.

`dashboards.create(widgets, publicid=None)` writes a dashboard and its widget rows (each a dict
of `dashboard_widget` columns; `widgetcode` may be a dict, written as JSON in its key order) and
gives the dashboard id. `generate(...)` is `gerarCodigoPython`; `body(id)` is the text after
the header and preamble.
"""

import json

import pytest
import streamlit as st

HEADER_LINES = 16  # the time stamp, eight header lines, seven preamble lines


@pytest.fixture(scope="session")
def codegen(installation):
    from utils.library import boardcodegen

    return boardcodegen


class Dashboards:
    def __init__(self, installation):
        self.installation = installation

    def create(self, widgets=(), publicid=None, name="Painel de teste"):
        with self.installation.connect() as connection:
            dashboard_id = connection.execute(
                "insert into dashboard (name, publicid) values (%s, %s) returning id",
                (name, publicid),
            ).fetchone()[0]
            for sequence, widget in enumerate(widgets, 1):
                self.add(connection, dashboard_id, sequence, widget)
        return dashboard_id

    @staticmethod
    def add(connection, dashboard_id, sequence, widget):
        row = {"sequence": sequence, "indent": 0, "widgetcode": {}, **widget}
        if not isinstance(row["widgetcode"], str) and row["widgetcode"] is not None:
            row["widgetcode"] = json.dumps(row["widgetcode"])
        columns = ", ".join(["dashboard_id", *row])
        marks = ", ".join(["%s"] * (len(row) + 1))
        connection.execute(
            f"insert into dashboard_widget ({columns}) values ({marks})",
            (dashboard_id, *row.values()),
        )

    def rows(self, sql, *params):
        with self.installation.connect() as connection:
            return connection.execute(sql, params).fetchall()

    def run(self, sql, *params):
        with self.installation.connect() as connection:
            connection.execute(sql, params)


@pytest.fixture
def dashboards(installation):
    yield Dashboards(installation)
    with installation.connect() as connection:
        connection.execute("delete from dashboard")


@pytest.fixture
def author():
    """A signed-in developer in the (bare) session state; `author(type=...)` changes it."""

    def sign_in(type="developer", id=1, login="dev", fullname="Dev Eloper"):
        st.session_state["user_data"] = {
            "id": id,
            "type": type,
            "login": login,
            "fullname": fullname,
        }

    sign_in()
    yield sign_in
    st.session_state.pop("user_data", None)


@pytest.fixture
def generate(codegen, author):
    return codegen.gerarCodigoPython


@pytest.fixture
def body(generate):
    def text_after_preamble(dashid, **options):
        lines = generate(dashid, **options).split("\n")
        return "\n".join(lines[HEADER_LINES:])

    return text_after_preamble
