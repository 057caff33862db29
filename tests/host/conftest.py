"""A home of the host's own for these tests: secrets naming the shared installation's database
as the system database, a SQLite file as the connection "lite", and the two keys."""

import json

import pytest
from utils.library import db as dbmodule
from utils.library.db import Db

ITEMS = """
create table {table} (
    id serial primary key, name text, qty integer, price numeric(10, 2), active boolean,
    made date, seen timestamp, meta jsonb, tags integer[]
)"""
LITE_ITEMS = """
create table {table} (
    id integer primary key autoincrement, name text, qty integer, price real, active integer,
    made text, seen text, meta text, tags text
)"""


def write_secrets(home, system_url, lite_file, extra=""):
    (home / ".streamlit").mkdir(exist_ok=True)
    (home / ".streamlit" / "secrets.toml").write_text(
        f"[connections.postgresql]\nurl = {json.dumps(system_url)}\n\n"
        f"[connections.lite]\nurl = {json.dumps('sqlite:///' + str(lite_file))}\n\n"
        '[qorva]\ncode_key = "code key of the tests"\npackage_key = "package key of the tests"\n'
        + extra
    )


@pytest.fixture(scope="session")
def host_home(installation, tmp_path_factory):
    home = tmp_path_factory.mktemp("host")
    write_secrets(home, installation.url, home / "lite.sqlite")
    return home


@pytest.fixture(autouse=True)
def in_host_home(host_home, monkeypatch):
    monkeypatch.chdir(host_home)
    dbmodule._cache.clear()
    yield


@pytest.fixture(params=["postgresql", "lite"])
def items(request):
    """(connection, table): a fresh table of items on PostgreSQL, then on SQLite."""
    name = request.param
    table = "host_items"
    Db(pdatabase=name).query(f"drop table if exists {table}").execute(result=False)
    Db(pdatabase=name).query(
        (ITEMS if name == "postgresql" else LITE_ITEMS).format(table=table)
    ).execute(result=False)
    yield name, table
    Db(pdatabase=name).query(f"drop table if exists {table}").execute(result=False)


@pytest.fixture
def pg_items():
    Db("drop table if exists host_items").execute(result=False)
    Db(ITEMS.format(table="host_items")).execute(result=False)
    yield "host_items"
    Db("drop table if exists host_items").execute(result=False)


def count(connection, table, where="true"):
    return int(
        Db(pdatabase=connection)
        .query(f"select count(*) as n from {table} where {where}")
        .execute()
        .iat[0, 0]
    )
