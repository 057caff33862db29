"""Reports written into the test installation's database, and the engine.

`reports.create(name, body=..., header=..., sources=[...], **columns)` writes a report and its
queries (each a dict of `report_datasource` columns) and gives its id; code columns given as
`enciphered(text)` (tests/harness.py) are stored in the enciphered form.
"""

import pytest
from harness import Database, app_server, browser, page

__all__ = ["app_server", "browser", "page"]
TABLES = ("report_savepoints", "report_datasource", "report")


class Reports(Database):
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
