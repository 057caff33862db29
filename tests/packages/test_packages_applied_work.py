"""What a package brings to B works there: the dashboard opens, the report prints, the task
runs, and the table and the file its SQL and File objects make are there."""

from harness import pdf_pages
from utils.library.reportengine import run_report
from utils.library.tasks import run_qorva_task
from viewer.viewing import markdown, view

from .test_exchange import apply, definitions, enciphered, made_table, sealed_file, store

__all__ = ["made_table"]  # the fixture, used by name


def test_the_applied_objects_work_on_b(a, b, on, grid, files, tmp_path, made_table):
    target = tmp_path / "data.bin"
    package = definitions(a, target)
    a.rows(
        "update dashboard set public = true, dashboardcode = %s where publicid = 'd1'",
        (enciphered("st.write('painel de ' + str(40 + 2))"),),
    )
    a.rows(
        "update report set name = 'rel_b', bodyhtml = %s where publicid = 'r1'",
        ("<h1>{{ q1[0].n }} itens</h1>",),
    )
    a.rows("update report_datasource set sqlquery = 'select 7 as n' where name = 'q1'")
    a.rows(
        "update tasks set active = true, command = %s where publicid = 't1'",
        (enciphered("return 'soma ' + str(2 + 3)"),),
    )
    _, data = sealed_file(a, grid, files, package)
    a.clean()  # what runs below can only be B's

    with on(b):
        at = apply(b, grid, store(b, files, data))
        assert not at.exception and not at.error

        dashboard = b.value("select id from dashboard where publicid = 'd1'")
        opened = view({"dashboard_id": dashboard})
        assert not opened.exception and not opened.error
        assert "painel de 42" in markdown(opened)

        pdf = run_report("rel_b", None)
        assert pdf.startswith(b"%PDF") and "7 itens" in pdf_pages(pdf)[0]

        assert run_qorva_task("soma") == "soma 5"

        assert b.rows("select * from pkg_made") == [{"id": 1, "note": "a:b 10%"}]
        assert target.read_bytes() == b"abc"
    b.rows("delete from param where key = 'pkg_py'")
