"""Fixtures for every test: a throw-away installation with its database, and a running server.

`installation` (session): a home in a temporary folder with its embedded PostgreSQL started,
the migrations applied and the secrets written. The environment names it (QORVA_DATABASE_URL,
QORVA_HOME) and the tests run inside it, as the server does. With QORVA_TEST_DATABASE_URL set,
that server is used instead of an embedded one (each worker of a parallel run making a database
of its own there); with QORVA_TEST_POSTGRES_BIN set, the embedded
server runs those PostgreSQL programs (a distribution's) instead of the wheel's.

`server` (session): `qorva serve` on that installation, on a free port; gives its base address.

`start_qorva` (function): runs `qorva ...` as a child process, stopped after the test.
`unused_port` (function): a free TCP port on 127.0.0.1.

`clean_tables` (function): `clean_tables("param", ...)` empties those tables now and after the
test.
"""

import json
import os
import re
import sys
from contextlib import ExitStack, contextmanager
from dataclasses import dataclass
from pathlib import Path

import psycopg
import pytest
from harness import SIGNED_USERS, ChildProcess, _Chromium, free_port, remove_signed_users
from psycopg import sql
from qorva import database, migrate
from qorva.embedded import EmbeddedPostgres
from qorva.home import prepare, read_toml
from sqlalchemy.engine import URL

REPO = Path(__file__).resolve().parent.parent
# The controller of a parallel run stops what a worker that died left running.
pytest_plugins = ["leftovers"]
SERVER_LOG = pytest.StashKey[Path]()


@dataclass
class Installation:
    home: Path
    url: str
    secrets: dict

    def connect(self, autocommit: bool = True) -> psycopg.Connection:
        """A new connection to the system database; close it (use `with`)."""
        return database.connect(database.normalize(self.url), autocommit=autocommit)


@pytest.fixture
def unused_port() -> int:
    """A TCP port on 127.0.0.1 that nothing listens on."""
    return free_port()


def _name_system_database(secrets_file: Path, url: URL) -> None:
    # As a user's own entry would: a server started on this installation then uses this
    # database instead of starting one of its own.
    text = secrets_file.read_text()
    entry = f"\n[connections.postgresql]\nurl = {json.dumps(database.as_text(url))}\n"
    secrets_file.write_text(text + entry)


@contextmanager
def _database_of_this_worker(named: URL):
    """On a server named from outside, each worker of a parallel run has a database of its own
    beside the one named, made anew and dropped afterwards; a run in one process uses that one."""
    worker = os.environ.get("PYTEST_XDIST_WORKER")
    if worker is None:
        yield named
        return
    name = f"{named.database}_{worker}"

    def drop(connection):
        connection.execute(
            sql.SQL("drop database if exists {} with (force)").format(sql.Identifier(name))
        )

    with database.connect(named, autocommit=True) as connection:
        drop(connection)
        connection.execute(sql.SQL("create database {}").format(sql.Identifier(name)))
    try:
        yield named.set(database=name)
    finally:
        with database.connect(named, autocommit=True) as connection:
            drop(connection)


@pytest.fixture(scope="session")
def installation(tmp_path_factory):
    home = prepare(tmp_path_factory.mktemp("installation"))
    external = os.environ.get("QORVA_TEST_DATABASE_URL")
    embedded = None
    databases = ExitStack()
    if external:
        named = database.normalize(external)
        database.check(named)
        url = databases.enter_context(_database_of_this_worker(named))
    else:
        embedded = EmbeddedPostgres(home.path, os.environ.get("QORVA_TEST_POSTGRES_BIN"))
        url = embedded.start()
    try:
        migrate.apply(url)
        _name_system_database(home.secrets_file, url)
        with pytest.MonkeyPatch.context() as patch:
            patch.setenv("QORVA_DATABASE_URL", database.as_text(url))
            patch.setenv("QORVA_HOME", str(home.path))
            patch.chdir(home.path)
            yield Installation(home.path, database.as_text(url), read_toml(home.secrets_file))
    finally:
        databases.close()
        if embedded is not None:
            embedded.stop()


class QorvaProcess(ChildProcess):
    """`qorva serve` (or another command) run as a child, its output kept in a file."""

    def __init__(self, args: list[str], log: Path, env: dict | None = None, prefix=()):
        super().__init__([*prefix, sys.executable, "-m", "qorva", *args], log, REPO, env)

    def wait_until_healthy(self, base: str, timeout: float = 90) -> None:
        self.wait_for_health(base, timeout, "qorva")


@pytest.fixture(scope="session")
def server(installation, tmp_path_factory, pytestconfig):
    port = free_port()
    log = tmp_path_factory.mktemp("server") / "serve.log"
    pytestconfig.stash[SERVER_LOG] = log
    args = ["serve", "--home", str(installation.home), "--host", "127.0.0.1", "--port", str(port)]
    qorva = QorvaProcess(args, log)
    base = f"http://127.0.0.1:{port}"
    try:
        qorva.wait_until_healthy(base)
        yield base
    finally:
        code = qorva.stop()
        if code != 0:
            print(f"qorva serve ended with {code}:\n{qorva.output}")


@pytest.fixture
def start_qorva(tmp_path):
    """`start_qorva(args...)` runs the command as a child; what still runs is stopped after."""
    started: list[QorvaProcess] = []

    def start(*args: str, env: dict | None = None, prefix=()) -> QorvaProcess:
        log = tmp_path / f"qorva-{len(started)}.log"
        started.append(QorvaProcess(list(args), log, env, prefix))
        return started[-1]

    yield start
    for qorva in started:
        if qorva.process.poll() is None:
            qorva.stop()


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(item, call):
    """A failing test that used the server gets the server's log in its report, a browser test
    what its pages showed."""
    report = yield
    log = item.config.stash.get(SERVER_LOG, None)
    if report.failed and log is not None and "server" in item.fixturenames and log.exists():
        report.sections.append(("qorva serve log", log.read_text(errors="replace")[-20000:]))
    if report.when == "call" and report.failed and _Chromium.browser is not None:
        keep_open_pages(item.nodeid, report)
    return report


def keep_open_pages(nodeid: str, report) -> None:
    """A failed browser test leaves a screenshot of each page still open, and its text in the
    report: what the page showed when the test gave up, which a timeout's message does not say."""
    folder = Path(os.environ.get("QORVA_TEST_LOGS") or REPO / "build/tests") / "failures"
    name = re.sub(r"[^\w.-]+", "_", nodeid)[-120:]
    pages = [page for context in _Chromium.browser.contexts for page in context.pages]
    for number, page in enumerate(pages):
        try:
            folder.mkdir(parents=True, exist_ok=True)
            page.screenshot(path=str(folder / f"{name}-{number}.png"), timeout=5_000)
            text = page.locator("body").inner_text(timeout=5_000)
        except Exception as error:  # a page that is gone or hangs says so
            text = f"(not readable: {error})"
        report.sections.append((f"page {number} at {page.url}", text[-3_000:]))


class WorkerLog:
    """Each test's outcome and time, and a failure's whole report, in a file of the worker's own
    (named by QORVA_TEST_LOGS, as `make test` does): what CI keeps of a parallel run."""

    def __init__(self, folder: Path):
        folder.mkdir(parents=True, exist_ok=True)
        worker = os.environ.get("PYTEST_XDIST_WORKER", "main")
        self.file = open(folder / f"{worker}.log", "w", buffering=1, encoding="utf-8")

    def pytest_runtest_logreport(self, report):
        if report.when != "call" and not report.failed and not report.skipped:
            if report.duration >= 5:  # a module's servers starting, say: where a worker's time goes
                self.file.write(
                    f"{report.when.upper()} {report.nodeid} ({report.duration:.2f} s)\n"
                )
            return
        outcome = report.outcome.upper()
        if report.when != "call":
            outcome += f" in {report.when}"
        self.file.write(f"{outcome} {report.nodeid} ({report.duration:.2f} s)\n")
        if report.failed:
            self.file.write(report.longreprtext + "\n")
            for title, text in report.sections:
                self.file.write(f"----- {title}\n{text}\n")

    def pytest_unconfigure(self):
        self.file.close()


def pytest_configure(config):
    folder = os.environ.get("QORVA_TEST_LOGS")
    # The controller of a parallel run runs no test itself: its workers write the logs.
    controller = "PYTEST_XDIST_WORKER" not in os.environ and config.getoption("numprocesses", 0)
    if folder and not controller:
        config.pluginmanager.register(WorkerLog(Path(folder)), "qorva-worker-log")


@pytest.fixture
def clean_tables(installation):
    touched: list[str] = []

    def truncate(names):
        if names:
            with installation.connect() as connection:
                tables = sql.SQL(", ").join(map(sql.Identifier, names))
                connection.execute(sql.SQL("truncate {}").format(tables))

    def clean(*names: str) -> None:
        touched.extend(names)
        truncate(names)

    yield clean
    truncate(touched)


@pytest.fixture(autouse=True)
def _signed_users_removed():
    """The accounts a test made with `signed_user` go with it (those of wider fixtures stay)."""
    SIGNED_USERS.clear()
    yield
    remove_signed_users()


@pytest.fixture(autouse=True)
def _grid_add_on_kept():
    """The grid add-on's places are as the test found them. A process puts the adapter there
    once (`grid.install`, on the viewer's first import) and every page run after relies on it:
    a stand-in left there, or the adapter taken away, would break every later test of the
    worker."""
    import st_aggrid
    import streamlit as st

    def places():
        return {place.__name__: getattr(place, "AgGrid", None) for place in (st, st_aggrid)}

    yield
    grid = sys.modules.get("utils.library.grid")
    if grid is None:
        return
    # Once the viewer is loaded, the adapter must be there; before, the add-on or nothing.
    installed = "utils.pyx._dash" in sys.modules
    allowed = (grid.AgGrid,) if installed else (None, grid.AgGrid, grid._addon)
    left = {name: found for name, found in places().items() if found not in allowed}
    if left:
        grid.install()  # the next tests get the adapter back; this one fails
    assert not left, f"the grid add-on's places were left changed: {left}"


@pytest.fixture(autouse=True)
def _nobody_left_signed_in():
    """A test that signs an author in outside a page run (the generator reads the author from
    the session there) signs them out again: the worker's later tests would run as that author."""
    yield
    if "streamlit" not in sys.modules:
        return
    import streamlit as st
    from streamlit.runtime.scriptrunner import get_script_run_ctx

    if get_script_run_ctx(suppress_warning=True) is not None:
        return
    left = st.session_state.pop("user_data", None)
    assert left is None, f"the test left {left!r} signed in outside a page run"


@pytest.fixture(autouse=True)
def _no_failed_sign_ins_counted():
    """The tests sign in from one address: failed tries of one test do not slow the next."""
    yield
    throttle = sys.modules.get("utils.library.throttle")
    if throttle is not None:
        for each in (throttle.api, throttle.screen):
            each.failures.clear()
