"""Connections come from the secrets file as it is now, and survive a database restart."""

import json
import os
import shutil
import sqlite3
import tempfile
from pathlib import Path

import pytest
from qorva.database import as_text
from qorva.embedded import EmbeddedPostgres
from sqlalchemy.engine import make_url
from utils.library.db import Db, get_engine
from utils.library.resources import SecretsError

from .conftest import write_secrets


@pytest.fixture
def own_home(tmp_path, monkeypatch, installation):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def rewrite(home, text):
    """Writes the secrets file so that its change is seen even within one clock tick."""
    path = home / ".streamlit" / "secrets.toml"
    before = path.stat().st_mtime_ns if path.exists() else 0
    path.parent.mkdir(exist_ok=True)
    path.write_text(text)
    os.utime(path, ns=(before + 1_000_000_000, before + 1_000_000_000))


def test_a_changed_secrets_file_is_followed(own_home, installation):
    for name in ("one", "two"):
        with sqlite3.connect(own_home / f"{name}.sqlite") as connection:
            connection.execute("create table mark (name text)")
            connection.execute("insert into mark values (?)", (name,))
    write_secrets(own_home, installation.url, own_home / "one.sqlite")
    assert Db("select name from mark", pdatabase="lite").execute().iat[0, 0] == "one"
    text = (own_home / ".streamlit" / "secrets.toml").read_text()
    rewrite(own_home, text.replace("one.sqlite", "two.sqlite"))
    assert Db("select name from mark", pdatabase="lite").execute().iat[0, 0] == "two"
    rewrite(own_home, text.replace("[connections.lite]", "[connections.other]"))
    with pytest.raises(LookupError, match="'lite'"):
        Db("select 1", pdatabase="lite").execute()


def test_entries_with_separate_keys_and_the_system_database_by_its_names(
    own_home, installation, monkeypatch
):
    url = make_url(installation.url)
    entry = {
        "dialect": "postgresql",
        "username": url.username,
        "password": url.password,
        "database": url.database,
        "query": dict(url.query),
    }
    lines = "\n".join(
        f"{key} = {json.dumps(value)}" for key, value in entry.items() if key != "query"
    )
    query = ", ".join(f"{key} = {json.dumps(value)}" for key, value in entry["query"].items())
    rewrite(own_home, f"[connections.split]\n{lines}\nquery = {{ {query} }}\n")
    assert Db("select current_database() as d", pdatabase="split").execute().iat[0, 0] == (
        url.database
    )
    # No [connections.postgresql]: the system database is the one the environment names.
    monkeypatch.setenv("QORVA_DATABASE_URL", installation.url)
    for name in (None, "", "postgresql"):
        assert Db("select 1 as a", pdatabase=name).execute().iat[0, 0] == 1
    assert get_engine("split") is get_engine(None)  # the same settings share one pool


def test_a_damaged_secrets_file_gives_a_clear_error(own_home):
    rewrite(own_home, "[connections.lite\nurl = 1\n")
    with pytest.raises(SecretsError, match="secrets.toml"):
        Db("select 1").execute()
    assert Db("select 1").execute(checksyntax=True)[0] is True


def test_a_restarted_server_is_reached_again(own_home, installation):
    home = Path(tempfile.mkdtemp(prefix="qh-"))  # short: the socket stays in home/run
    server = EmbeddedPostgres(home)
    try:
        url = as_text(server.start())
        rewrite(own_home, f"[connections.spare]\nurl = {json.dumps(url)}\n")
        spare = Db(pdatabase="spare")
        spare.query("create table kept (a int); insert into kept values (1)").execute(result=False)
        assert get_engine("spare").pool.checkedin() >= 1  # a pooled connection to lose
        server.stop()
        with pytest.raises(Exception):  # noqa: B017 - whatever the driver says while it is down
            spare.query("select 1").execute()
        assert as_text(server.start()) == url
        assert spare.query("select a from kept").execute().iat[0, 0] == 1
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)
