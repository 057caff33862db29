"""The table browser against the real database: a test table of its own, made per test."""

from pathlib import Path

import harness as _harness
import pytest
from harness import AppProcess, browser, browsing, page, ui
from streamlit.testing.v1 import AppTest

__all__ = ["browser", "browsing", "page", "ui"]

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


@pytest.fixture
def people_app(people, installation, tmp_path):
    """The people page served by the framework in its own process; gives its address."""
    with AppProcess(APPS / "people.py", installation.home, tmp_path / "people.log") as app:
        yield app.base


@pytest.fixture
def harness():
    """The browser journeys' conftest: AppProcess serves a test app."""
    return _harness
