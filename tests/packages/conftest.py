"""Two installations that share their keys, and the package page on each in AppTest.

`a` is the test installation; `b` is another database on the same server with a home of its
own whose secrets carry the same code and package keys, as two installations that exchange
packages are set up. `on(b)` makes the tests act as B (its home is the working directory, so
its secrets name its database).

The grid, the file uploader and the download button are the browser's: `grid.chosen` answers
the rows selected in each browser (by its table), `files.upload` holds the file the uploader
gives, and `files.downloads` the files offered for download.
"""

import json
import os
import tomllib
from contextlib import contextmanager
from pathlib import Path

import harness as _harness
import pytest
from harness import (
    MAIN,
    WEB,
    AppProcess,
    SequenceDatabase,
    browser,
    browsing,
    open_app,
    page,
    stand_in_grid,
    texts,
    user_data,
)
from harness import Grid as GridStandIn
from psycopg import sql
from qorva import database, migrate
from qorva.home import prepare
from streamlit.testing.v1 import AppTest

__all__ = ["MAIN", "browser", "browsing", "page", "texts", "_harness"]
PAGE = "pages/packages.py"
DEFINITIONS = (
    "packagesimport",
    "packages",
    "dashboard",
    "report",
    "tasks",
    "triggers",
    "dynamictypes",
)


class Site(SequenceDatabase):
    """An installation: its home and its database."""

    def __init__(self, home: Path, url: str):
        super().__init__(None)
        self.home = home
        self.url = url

    def connect(self):
        return database.connect(database.normalize(self.url), autocommit=True)

    def clean(self):
        names = sql.SQL(", ").join(map(sql.Identifier, DEFINITIONS))
        self.run(sql.SQL("truncate {} cascade").format(names))

    def user(self, type="developer", login="pacotes@example.com"):
        self.remove_accounts("login = %s", (login,))
        id = self.insert("users", login=login, type=type, fullname="Pat")
        return user_data(id, login, "Pat", type)


def _with_database(url: str, name: str) -> str:
    parsed = database.normalize(url)
    return database.as_text(parsed.set(database=name))


def _home_like(source: Path, target: Path, url: str, **keys) -> Path:
    prepare(target)
    secrets = tomllib.loads((source / ".streamlit" / "secrets.toml").read_text())
    qorva = {**secrets["qorva"], **keys}
    lines = ["[qorva]"] + [f"{key} = {json.dumps(value)}" for key, value in qorva.items()]
    lines += ["", "[connections.postgresql]", f"url = {json.dumps(url)}", ""]
    (target / ".streamlit" / "secrets.toml").write_text("\n".join(lines))
    return target


@pytest.fixture(scope="session")
def site_b(installation, tmp_path_factory):
    name = "qorva_packages_b"
    with installation.connect() as connection:
        connection.execute(sql.SQL("drop database if exists {}").format(sql.Identifier(name)))
        connection.execute(sql.SQL("create database {}").format(sql.Identifier(name)))
    url = _with_database(installation.url, name)
    migrate.apply(database.normalize(url))
    home = _home_like(installation.home, tmp_path_factory.mktemp("installation_b"), url)
    return Site(home, url)


@pytest.fixture
def a(installation):
    site = Site(installation.home, installation.url)
    site.clean()
    yield site
    site.clean()


@pytest.fixture
def b(site_b):
    site_b.clean()
    yield site_b
    site_b.clean()


@pytest.fixture
def on(monkeypatch):
    @contextmanager
    def acting_as(site):
        before = Path.cwd()
        os.chdir(site.home)
        try:
            yield site
        finally:
            os.chdir(before)

    return acting_as


class Grid(GridStandIn):
    """Answers the ids chosen for each browser, by the table of its rows."""

    CAPTIONS = {"Nome": "packages", "Destiny": "packages_objects", "Dt Apply": "packagesimport"}

    def __init__(self):
        super().__init__({})

    def selected(self, frame):
        table = next((t for c, t in self.CAPTIONS.items() if c in frame.columns), None)
        return self.chosen.get(table)


@pytest.fixture
def grid(monkeypatch):
    return stand_in_grid(monkeypatch, Grid())


class Upload:
    def __init__(self, name, data):
        self.name = name
        self.data = data
        self.size = len(data)

    def getvalue(self):
        return self.data

    def read(self):
        return self.data


class Files:
    def __init__(self):
        self.upload: Upload | None = None
        self.downloads: list[tuple[str, str]] = []

    def uploader(self, label, *args, **kwargs):
        import streamlit as st

        if "key" in kwargs:  # the real uploader keeps its file under its key
            st.session_state[kwargs["key"]] = self.upload
        return self.upload

    def download(self, label, data, *args, **kwargs):
        self.downloads.append((kwargs.get("file_name"), data))
        return False


@pytest.fixture
def files(monkeypatch):
    import streamlit as st

    made = Files()
    monkeypatch.setattr(st, "file_uploader", made.uploader)
    monkeypatch.setattr(st, "download_button", made.download)
    return made


def open_page(site, user=None, **state) -> AppTest:
    return open_app(PAGE, user or site.user(), state=state)


def button(at, label=None, key=None):
    for found in at.button:
        if (key is not None and found.key == key) or (label is not None and found.label == label):
            return found
    raise LookupError(label or key)


@pytest.fixture(scope="session")
def server_b(site_b, tmp_path_factory):
    """The application served from installation B's home; gives its address."""
    log = tmp_path_factory.mktemp("packages_app") / "app.log"
    with AppProcess(WEB, site_b.home, log) as app:
        yield app.base
