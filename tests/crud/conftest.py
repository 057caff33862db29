"""The table browser against the real database: a test table of its own, made per test."""

import importlib.util
from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

APPS = Path(__file__).resolve().parent / "apps"

PEOPLE = """
drop table if exists crud_people;
create table crud_people (
    id serial primary key,
    name text unique,
    email text,
    age integer,
    score double precision,
    rank integer,
    active boolean,
    born date,
    wakes time,
    seen timestamp,
    kind text,
    label text
)
"""


@pytest.fixture
def people(installation):
    """The empty table crud_people; `people.add(**columns)` inserts a row and gives its id."""

    class Table:
        def connect(self):
            return installation.connect()

        def add(self, **columns):
            names = ", ".join(columns)
            marks = ", ".join(["%s"] * len(columns))
            with installation.connect() as connection:
                sql = f"insert into crud_people ({names}) values ({marks}) returning id"
                return connection.execute(sql, list(columns.values())).fetchone()[0]

        def rows(self):
            with installation.connect() as connection:
                cursor = connection.execute("select * from crud_people order by id")
                names = [column.name for column in cursor.description]
                return [dict(zip(names, row, strict=True)) for row in cursor.fetchall()]

    with installation.connect() as connection:
        connection.execute(PEOPLE)
    yield Table()
    with installation.connect() as connection:
        connection.execute("drop table if exists crud_people")


@pytest.fixture
def people_page(people):
    """The people page in AppTest, run once."""
    at = AppTest.from_file(str(APPS / "people.py"), default_timeout=60)
    at.run()
    return at


def _load(name, file):
    # The Chromium fixtures and helpers of the browser journeys, shared rather than repeated.
    path = Path(__file__).resolve().parents[1] / "browser" / file
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_harness = _load("browser_harness", "conftest.py")
browsing = _load("browser_browsing", "browsing.py")
browser = _harness.browser
page = _harness.page


@pytest.fixture
def people_app(people, installation, tmp_path):
    """The people page served by the framework in its own process; gives its address."""
    app = _harness.AppProcess(APPS / "people.py", installation.home, tmp_path / "people.log")
    try:
        app.wait_until_healthy()
        yield app.base
    finally:
        app.stop()


@pytest.fixture
def harness():
    """The browser journeys' conftest: AppProcess serves a test app."""
    return _harness


@pytest.fixture
def ui():
    """wait_idle(page) and screenshot(page, name) of the browser journeys."""
    return browsing
