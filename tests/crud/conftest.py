"""The table browser against the real database: a test table of its own, made per test."""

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
