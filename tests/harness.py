"""What the test folders share, written once; each folder's conftest.py takes what its tests use.

The database: `Database(installation)` reads and writes the system database straight, as an
installation holds its rows (`rows`, `run`, `value`, `insert` and `task`, the parameters given
one by one; `SequenceDatabase` takes them as one sequence). `user_data(...)` is the session's
`user_data` as the login writes it, `account_data(database, id)` that of a stored account, and
`signed_user(installation, ...)` makes the account too; `enciphered(text)` is code in the form it
is stored in and `plain(stored)` reads it back; `grid_widget(...)` is a grid's widget row;
`params` (fixture) stores settings, removed afterwards; `home` (fixture) is a copy of the
installation's home that the test runs in. `pdf_pages(pdf)` and `pdf_size(pdf)` read a printed
report back.

AppTest: `open_app(page, user, state=..., query=...)` runs the application on a page, signed in
as `user` (a visitor when None); `texts(elements)` gives their values, `grid_heights(at, key)`
the heights a browser gave its grids and `component_heights(at, part)` those of other
components. AppTest draws no grid: `stand_in_grid(monkeypatch, grid)` puts a `Grid` in its
place, which reports the rows a test chooses.

Served: `with AppProcess(script, home, log) as app:` is one `streamlit run` of a script, serving
at `app.base`; `app_server` (session) serves the application from the installation's home;
`api_base` (session) serves the API on a port of its own.

Chromium: `browser` (session) and `page` (function, 1366x768); `fresh_pages(...)` makes a
fixture whose `new()` gives pages in browser contexts of their own; `ui` gives browsing.py, the
helpers of the journeys.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
from contextlib import contextmanager
from datetime import datetime
from pathlib import Path

import httpx
import pytest
from browser import browsing
from playwright.sync_api import Page, sync_playwright

REPO = Path(__file__).resolve().parent.parent
MAIN = REPO / "app" / "main.py"
WEB = REPO / "app" / "web.py"  # the entry script with our routes, as `qorva serve` runs it


# -- the database --------------------------------------------------------------------------------


class Database:
    """Rows of the system database, written and read straight; parameters given one by one."""

    def __init__(self, installation):
        self.installation = installation

    def connect(self):
        return self.installation.connect()

    def fetch(self, sql, params=()) -> list[dict]:
        """The rows of a statement as dicts; none for a statement that gives no rows."""
        with self.connect() as connection:
            cursor = connection.execute(sql, params or None)
            if cursor.description is None:
                return []
            names = [column.name for column in cursor.description]
            return [dict(zip(names, row, strict=True)) for row in cursor.fetchall()]

    def rows(self, sql, *params):
        return self.fetch(sql, params)

    def run(self, sql, *params):
        self.fetch(sql, params)

    def value(self, sql, *params):
        found = self.fetch(sql, params)
        return next(iter(found[0].values())) if found else None

    def insert(self, table, **columns):
        """Writes one row and gives its id."""
        names = ", ".join(columns)
        marks = ", ".join(["%s"] * len(columns))
        sql = f"insert into {table} ({names}) values ({marks}) returning id"
        return self.fetch(sql, list(columns.values()))[0]["id"]

    def remove_accounts(self, where: str, params=()) -> None:
        """Deletes the accounts `where` names, even when one is the last super-administrator:
        the installation is left as the test found it, which the system itself refuses while
        other accounts stay."""
        with self.connect() as connection, connection.transaction():
            remove_accounts(connection, where, params)

    def task(self, name, code, parameters, api=False, active=True, title=None):
        """Writes a task, titled as it is named unless given a title, and gives its id."""
        return self.insert(
            "tasks",
            name=name,
            title=title or name,
            command=code,
            parameters=parameters,
            api=api,
            active=active,
        )

    def put_params(self, **values):
        """Stores settings in the parameter store, over what it holds."""
        for key, value in values.items():
            self.fetch(
                "insert into param (key, value) values (%s, %s) "
                "on conflict (key) do update set value = excluded.value",
                (key, value),
            )


class SequenceDatabase(Database):
    """The same, the parameters of a statement given as one sequence."""

    def rows(self, sql, params=()):
        return self.fetch(sql, params)

    def run(self, sql, params=()):
        self.fetch(sql, params)

    def value(self, sql, params=()):
        return super().value(sql, *params)


def user_data(id, login, fullname=None, type="user", externalid=None, dashboarddefault_id=None):
    """The session's `user_data` for an account, as the login writes it."""
    return {
        "id": id,
        "login": login,
        "fullname": fullname,
        "type": type,
        "externalid": externalid,
        "dashboarddefault_id": dashboarddefault_id,
        "logindate": datetime(2026, 1, 2, 3, 4, 5),
        "ip_address": "10.0.0.7",
    }


def account_data(database: Database, id) -> dict:
    """The `user_data` of account `id` as it is stored."""
    row = database.fetch("select * from users where id = %s", (id,))[0]
    return user_data(
        row["id"],
        row["login"],
        row["fullname"],
        row["type"],
        row["externaluser"],
        row["dashboarddefault_id"],
    )


def signed_user(
    installation, login="autor@example.com", type="developer", fullname="Ana", password=None
):
    """A new account (one of the same login is removed first), that signs in with `password`
    when given, and its `user_data`. It is removed after the test."""
    from utils.library.login import hashPassword

    stored = None if password is None else hashPassword(password)
    with installation.connect() as connection, connection.transaction():
        remove_accounts(connection, "login = %s", (login,))
        id = connection.execute(
            "insert into users (login, type, fullname, password) values (%s, %s, %s, %s) "
            "returning id",
            (login, type, fullname, stored),
        ).fetchone()[0]
    SIGNED_USERS.append((installation, id))
    return user_data(id, login, fullname, type)


# The accounts `signed_user` made in the running test: the root conftest removes them after it,
# so that none is there for a later test to meet.
SIGNED_USERS: list = []


def remove_accounts(connection, where: str, params=()) -> None:
    """Deletes the accounts `where` names within the connection's transaction, with the guard
    that keeps a last super-administrator off meanwhile (see `Database.remove_accounts`)."""
    guards = connection.execute(
        "select tgname from pg_trigger where tgrelid = 'users'::regclass "
        "and tgname like 'users_keep_superadmin%%'"
    ).fetchall()
    for (name,) in guards:
        connection.execute(f"alter table users disable trigger {name}")
    connection.execute(f"delete from users where {where}", params)
    for (name,) in guards:
        connection.execute(f"alter table users enable trigger {name}")


def remove_signed_users() -> None:
    while SIGNED_USERS:
        installation, id = SIGNED_USERS.pop()
        with installation.connect(autocommit=False) as connection:
            remove_accounts(connection, "id = %s", (id,))


CODE_MARK = "{CRYPT2}|\n"


def enciphered(text: str) -> str:
    """Code as the editors store it: the marker line and the text enciphered with the code key."""
    from utils.library.crypt import code_key, encrypt_string, string_to_32_bytes

    return CODE_MARK + encrypt_string(text, string_to_32_bytes(code_key()))


def plain(stored):
    """Stored code read back: deciphered when enciphered, else as it is (None stays None)."""
    from utils.library.crypt import code_key, decrypt_string, string_to_32_bytes

    if stored is None or not stored.startswith(CODE_MARK):
        return stored
    return decrypt_string(stored[len(CODE_MARK) :], string_to_32_bytes(code_key()))


@pytest.fixture
def params(installation):
    """`params(key=value, ...)` stores settings in the parameter store, removed after the test."""
    keys: list[str] = []
    database = Database(installation)

    def store(**values):
        keys.extend(values)
        database.put_params(**values)

    yield store
    database.run("delete from param where key = any(%s)", keys)


@pytest.fixture
def home(installation, tmp_path, monkeypatch):
    """A copy of the installation's home folder with its settings and secrets; the test runs in
    it, so the files a page writes touch no other test."""
    copy = tmp_path / "home"
    (copy / "static" / "css").mkdir(parents=True)
    shutil.copytree(installation.home / ".streamlit", copy / ".streamlit")
    monkeypatch.chdir(copy)
    return copy


def grid_widget(**params) -> dict:
    """The widget row of a grid named tb over the frame vendas, its optional parameters empty
    but for these."""
    code = {
        "data": "vendas",
        "key": "",
        "height": "",
        "theme": "",
        "gridOptions": "",
        "allow_unsafe_jscode": "",
    }
    return {"name": "tb", "type": "AgGrid", "widgetcode": code | params}


# -- PDF -----------------------------------------------------------------------------------------


def pdf_pages(pdf: bytes) -> list[str]:
    """The text of each page."""
    import pypdfium2

    document = pypdfium2.PdfDocument(pdf)
    try:
        texts = []
        for sheet in document:
            textpage = sheet.get_textpage()
            texts.append(textpage.get_text_range())
            textpage.close()
            sheet.close()
        return texts
    finally:
        document.close()


def pdf_size(pdf: bytes) -> tuple[float, float]:
    import pypdfium2

    document = pypdfium2.PdfDocument(pdf)
    try:
        return tuple(document[0].get_size())
    finally:
        document.close()


# -- AppTest -------------------------------------------------------------------------------------


def open_app(page=None, user=None, *, role=None, query=None, state=None, run=True, script=MAIN):
    """The application in AppTest on `page` ("pages/users.py"; None: the entry page), signed in
    as `user` (`role` in the session, the login unless given), with `state` in the session and
    `query` in the address; run once unless `run` is false."""
    from streamlit.testing.v1 import AppTest

    at = AppTest.from_file(str(script), default_timeout=60)
    if user is not None:
        at.session_state["role"] = role or user["login"]
        at.session_state["user_data"] = user
    for key, value in (state or {}).items():
        at.session_state[key] = value
    for key, value in (query or {}).items():
        at.query_params[key] = value
    if page:
        at.switch_page(page)
    return at.run() if run else at


def texts(elements) -> list:
    return [element.value for element in elements]


class Grid:
    """Stands for the grid add-on in AppTest: keeps a copy of every frame the pages hand it, and
    reports as selected the ids that `selected(frame)` gives; by default those of `chosen`
    (None: the grid has not reported yet)."""

    def __init__(self, chosen=None):
        self.chosen = chosen
        self.frames = []

    def selected(self, frame):
        return self.chosen

    def __call__(self, data, *args, **kwargs):
        import pandas as pd

        self.frames.append(data.copy() if isinstance(data, pd.DataFrame) else data)
        ids = self.selected(data)
        return {
            "selected_rows_id": None if ids is None else [str(id) for id in ids],
            "columns_state": None,
        }


def stand_in_grid(monkeypatch, grid: Grid | None = None) -> Grid:
    """Puts `grid` (a new `Grid` when None) in the grid add-on's place for the test; gives it."""
    import st_aggrid
    import streamlit as st
    import utils.library.grid as adapter

    grid = Grid() if grid is None else grid
    # The adapter in its places first, as a page run leaves it: they get it back after the test.
    # Left to undo a place that held nothing, the test would take the grid away from every page
    # run after it (a process installs the adapter once, on the viewer's first import).
    adapter.install()
    monkeypatch.setattr(adapter, "AgGrid", grid)
    # The stand-in in these places too: a page run finds it there, not the adapter.
    for place in (st, st_aggrid):
        monkeypatch.setattr(place, "AgGrid", grid)
    return grid


def component_heights(at, part: str) -> list:
    """The heights asked for on the last run by the components whose element id holds `part`."""
    found = []

    def walk(node):
        for child in getattr(node, "children", {}).values():
            proto = getattr(child, "proto", None)
            if type(child).__name__ == "UnknownElement" and part in proto.id:
                found.append(json.loads(proto.json_args).get("height"))
            walk(child)

    walk(at._tree)
    return found


def grid_heights(at, browser_key: str) -> list:
    """The heights the browser of this key gave its grids on the last run."""
    return component_heights(at, f"brwdf_{browser_key}")


# -- served --------------------------------------------------------------------------------------


class HashingTally:
    """The password work of each try, counted rather than timed (on a shared machine one key
    derivation takes one to two times as long from one try to the next): the rounds derived,
    and how often the typed password's whole bytes were hashed, which a long one makes the
    larger cost. `begin(label)` starts the next try of that label."""

    def __init__(self, typed: str):
        self.typed = typed.encode()
        self.rounds: dict[str, list[int]] = {}
        self.reads: dict[str, list[int]] = {}
        self.label = None

    def begin(self, label: str) -> None:
        self.label = label
        self.rounds.setdefault(label, []).append(0)
        self.reads.setdefault(label, []).append(0)

    def same_for(self, labels) -> bool:
        """Whether every try of these labels did the same work, a whole check at least."""
        rounds = {tuple(self.rounds[label]) for label in labels}
        reads = {tuple(self.reads[label]) for label in labels}
        return len(rounds) == len(reads) == 1 and min(next(iter(rounds))) >= 600_000


@contextmanager
def counted_hashing(typed: str):
    """A HashingTally of what the password checks do meanwhile, in this process."""
    import hashlib

    tally = HashingTally(typed)
    originals = {name: getattr(hashlib, name) for name in ("pbkdf2_hmac", "md5", "sha256")}

    def derive(name, password, salt, iterations, *rest):
        tally.rounds[tally.label][-1] += iterations
        tally.reads[tally.label][-1] += password == tally.typed
        return originals["pbkdf2_hmac"](name, password, salt, iterations, *rest)

    def reading(name):
        def hashing(data=b"", *rest, **options):
            tally.reads[tally.label][-1] += data == tally.typed
            return originals[name](data, *rest, **options)

        return hashing

    hashlib.pbkdf2_hmac = derive
    hashlib.md5, hashlib.sha256 = reading("md5"), reading("sha256")
    try:
        yield tally
    finally:
        for name, original in originals.items():
            setattr(hashlib, name, original)


def free_port() -> int:
    """A TCP port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_modules_dir() -> Path:
    """Where the modules built for the tests only are."""
    return Path(
        os.environ.get("QORVA_TEST_MODULES_DIR", REPO / "build" / "release" / "testmods")
    ).resolve()


class ChildProcess:
    """A server run as a child process, its output kept in a file."""

    def __init__(self, command: list[str], log: Path, cwd: Path, env: dict | None = None):
        self.log = log
        with open(log, "ab") as out:
            self.process = subprocess.Popen(
                command, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT
            )

    @property
    def output(self) -> str:
        return self.log.read_text(errors="replace")

    def wait_for_health(self, base: str, timeout: float, what: str) -> None:
        """Returns once `base` answers the framework's health check; raises when `what` ends
        first or does not answer in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(
                    f"{what} ended with {self.process.returncode} before serving:\n{self.output}"
                )
            try:
                if httpx.get(f"{base}/_stcore/health", timeout=2).status_code == 200:
                    return
            except httpx.HTTPError:
                pass
            time.sleep(0.2)
        raise RuntimeError(f"{what} did not answer at {base} within {timeout} s:\n{self.output}")

    def stop(self, sig: int = signal.SIGTERM, timeout: float = 60) -> int:
        """Signals the process and gives its exit code; one that does not end in time is killed
        and TimeoutExpired raised."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise


class AppProcess(ChildProcess):
    """One `streamlit run` of a script, from a home folder (its settings and secrets apply)."""

    def __init__(self, script: Path, home: Path, log: Path):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        env = dict(os.environ)
        paths = [str(REPO / "app"), str(test_modules_dir()), env.get("PYTHONPATH", "")]
        env["PYTHONPATH"] = os.pathsep.join(path for path in paths if path)
        command = [sys.executable, "-m", "streamlit", "run", str(script)]
        command += ["--server.port", str(self.port), "--server.address", "127.0.0.1"]
        command += ["--server.headless", "true", "--server.fileWatcherType", "none"]
        command += ["--browser.gatherUsageStats", "false"]
        super().__init__(command, log, home, env)

    def wait_until_healthy(self, timeout: float = 60) -> None:
        self.wait_for_health(self.base, timeout, "the test app")

    def stop(self) -> None:
        try:
            super().stop(timeout=30)
        except subprocess.TimeoutExpired:
            pass

    # `with AppProcess(...) as app:` waits until it serves, and stops it afterwards.
    def __enter__(self) -> "AppProcess":
        try:
            self.wait_until_healthy()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exception) -> None:
        self.stop()


@pytest.fixture(scope="session")
def app_server(installation, tmp_path_factory):
    """The application served by the framework in a process of its own; gives its address.

    The journeys use this rather than the `server` fixture: `qorva serve` loads the grid add-on
    before the framework's runtime exists, so the add-on's page is not registered there."""
    log = tmp_path_factory.mktemp("app") / "app.log"
    with AppProcess(WEB, installation.home, log) as app:
        yield app.base


def start_api(limits=None):
    """Starts the API service in a thread of this process, on a port of its own, with these
    limits (else the settings'); gives its port, the server and the thread it runs in."""
    from qorva import api

    port = free_port()
    instance = api.server("127.0.0.1", port, limits)
    thread = threading.Thread(target=instance.run, daemon=True)
    thread.start()
    deadline = time.monotonic() + 30
    while not instance.started:
        assert time.monotonic() < deadline, "the API did not start"
        time.sleep(0.05)
    return port, instance, thread


@contextmanager
def serving_api(limits=None):
    """The API service of `start_api` for the block; gives its port."""
    port, instance, thread = start_api(limits)
    try:
        yield port
    finally:
        instance.should_exit = True
        thread.join(10)


@pytest.fixture(scope="session")
def api_base(installation):
    """The API service in a thread of this process, on a port of its own; gives its address."""
    with serving_api() as port:
        yield f"http://127.0.0.1:{port}"


# -- Chromium ------------------------------------------------------------------------------------


class _Chromium:
    """One Playwright and one Chromium for the whole run. Every folder that takes the `browser`
    fixture has a session fixture of its own; Playwright's synchronous API allows one instance
    at a time, so they all share what the first one started."""

    users = 0
    manager = None
    browser = None


@pytest.fixture(scope="session")
def browser():
    chromium = shutil.which("chromium")
    if chromium is None:
        pytest.fail("the browser tests need the system's chromium: run tools/ensure-browser")
    state = _Chromium
    if state.users == 0:
        state.manager = sync_playwright()
        playwright = state.manager.__enter__()
        state.browser = playwright.chromium.launch(executable_path=chromium, args=["--no-sandbox"])
    state.users += 1
    try:
        yield state.browser
    finally:
        state.users -= 1
        if state.users == 0:
            state.browser.close()
            state.manager.__exit__(None, None, None)


def new_context(browser, width=1366, height=768, **options):
    """A browser context as the page fixtures open theirs: the window's size, Portuguese, the
    default timeout and the watch on each page's runs. For journeys that open their own."""
    context = browser.new_context(
        viewport={"width": width, "height": height}, locale="pt-BR", **options
    )
    context.set_default_timeout(30_000)
    context.on("page", browsing.watch_runs)
    return context


@pytest.fixture
def page(browser) -> Page:
    """A fresh browser page, 1366x768."""
    context = new_context(browser)
    yield context.new_page()
    context.close()


def fresh_pages(width=1366, height=768, **options):
    """A fixture whose `new()` gives a page in a browser context of its own (a browser with no
    cookies yet), of this size, with these further context options."""

    @pytest.fixture
    def fresh(browser):
        contexts = []

        def new() -> Page:
            contexts.append(new_context(browser, width, height, **options))
            return contexts[-1].new_page()

        yield new
        for context in contexts:
            context.close()

    return fresh


@pytest.fixture
def ui():
    """wait_idle(page) and screenshot(page, name) of the browser journeys, and their helpers."""
    return browsing
