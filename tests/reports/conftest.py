"""Reports written into the test installation's database, the engine, and PDF readers.

`reports.create(name, body=..., header=..., sources=[...], **columns)` writes a report and its
queries (each a dict of `report_datasource` columns) and gives its id; code columns given as
`enciphered(text)` are stored in the enciphered form. `pdf_text(pdf)` and `pdf_pages(pdf)` read
a PDF back with pypdfium2.
"""

from datetime import datetime
from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

MAIN = Path(__file__).resolve().parents[2] / "app" / "main.py"
TABLES = ("report_savepoints", "report_datasource", "report")


def enciphered(text: str) -> str:
    from utils.library.crypt import code_key, encrypt_string, string_to_32_bytes

    return "{CRYPT2}|\n" + encrypt_string(text, string_to_32_bytes(code_key()))


def plain(stored):
    from utils.library.crypt import code_key, decrypt_string, string_to_32_bytes

    if stored is None or not stored.startswith("{CRYPT2}|\n"):
        return stored
    return decrypt_string(stored[len("{CRYPT2}|\n") :], string_to_32_bytes(code_key()))


class Reports:
    def __init__(self, installation):
        self.installation = installation

    def rows(self, sql, *params):
        with self.installation.connect() as connection:
            cursor = connection.execute(sql, params)
            names = [column.name for column in cursor.description]
            return [dict(zip(names, row, strict=True)) for row in cursor.fetchall()]

    def run(self, sql, *params):
        with self.installation.connect() as connection:
            connection.execute(sql, params)

    def insert(self, table, **columns):
        names = ", ".join(columns)
        marks = ", ".join(["%s"] * len(columns))
        sql = f"insert into {table} ({names}) values ({marks}) returning id"
        return self.rows(sql, *columns.values())[0]["id"]

    def create(self, name="vendas", body=None, header=None, sources=(), **columns):
        columns.setdefault("title", "Vendas do mês")
        columns.setdefault("pageorientation", "portrait")
        report = self.insert("report", name=name, bodyhtml=body, pageheader=header, **columns)
        for sequence, source in enumerate(sources, 1):
            self.source(report, **{"sequence": sequence, "connection": "postgresql", **source})
        return report

    def source(self, report, **columns):
        return self.insert("report_datasource", reportid=report, **columns)

    def report(self, id):
        return self.rows("select * from report where id = %s", id)[0]

    def sources(self, id):
        return self.rows("select * from report_datasource where reportid = %s order by id", id)

    def savepoints(self, id):
        return self.rows(
            "select * from report_savepoints where report_id = %s order by dtinc desc, id desc", id
        )


@pytest.fixture
def reports(installation, clean_tables):
    clean_tables(*TABLES)
    with installation.connect() as connection:
        connection.execute(
            "delete from param where key like 'sys_report%%' or key like 'sys_wkhtml%%'"
        )
    yield Reports(installation)
    with installation.connect() as connection:
        connection.execute(
            "delete from param where key like 'sys_report%%' or key like 'sys_wkhtml%%'"
        )
        connection.execute("drop table if exists report_items")


@pytest.fixture
def items(installation):
    """A table report_items of 30 rows with accents, for the queries."""
    with installation.connect() as connection:
        connection.execute("drop table if exists report_items")
        connection.execute(
            "create table report_items (id integer primary key, name varchar, city varchar, "
            "amount numeric, day date)"
        )
        connection.execute(
            "insert into report_items select i, 'Item ' || i || ' ação', "
            "case when i % 2 = 0 then 'São Paulo' else 'Brasília' end, i * 1.5, "
            "date '2026-01-01' + i from generate_series(1, 30) i"
        )


@pytest.fixture(scope="session")
def engine(installation):
    from utils.library import reportengine

    return reportengine


def pdf_pages(pdf: bytes) -> list[str]:
    """The text of each page."""
    import pypdfium2

    document = pypdfium2.PdfDocument(pdf)
    try:
        texts = []
        for page in document:
            textpage = page.get_textpage()
            texts.append(textpage.get_text_range())
            textpage.close()
            page.close()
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


def session_user(installation, login="autor@example.com", type="developer"):
    """A users row and the `user_data` that the login writes for it."""
    with installation.connect() as connection:
        connection.execute("delete from users where login = %s", (login,))
        id = connection.execute(
            "insert into users (login, type, fullname) values (%s, %s, %s) returning id",
            (login, type, "Ana Autora"),
        ).fetchone()[0]
    return {
        "id": id,
        "login": login,
        "fullname": "Ana Autora",
        "type": type,
        "externalid": None,
        "dashboarddefault_id": None,
        "logindate": datetime(2026, 1, 2, 3, 4, 5),
        "ip_address": "10.0.0.7",
    }


def open_page(page, user, **state) -> AppTest:
    at = AppTest.from_file(str(MAIN), default_timeout=60)
    at.session_state["role"] = user["login"]
    at.session_state["user_data"] = user
    for key, value in state.items():
        at.session_state[key] = value
    at.switch_page(page)
    return at.run()


def _load(name, file):
    # The Chromium fixtures and helpers of the browser journeys, shared rather than repeated.
    import importlib.util

    path = Path(__file__).resolve().parents[1] / "browser" / file
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_harness = _load("reports_browser_harness", "conftest.py")
browsing = _load("reports_browser_browsing", "browsing.py")
browser = _harness.browser
page = _harness.page


@pytest.fixture(scope="session")
def app_server(installation, tmp_path_factory):
    """The application served by the framework in a process of its own; gives its address."""
    log = tmp_path_factory.mktemp("reports_app") / "app.log"
    app = _harness.AppProcess(MAIN, installation.home, log)
    try:
        app.wait_until_healthy()
        yield app.base
    finally:
        app.stop()
