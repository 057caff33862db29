"""The report page in Chromium: a report made with parameters, two queries, a header and a body;
its test print; two save points and their history; export, change, import; a bad file."""

import json
import re

import pytest
from browser import browsing as ui
from browser.browsing import GRID, dialog, key, log_in, open_history, settle, type_code
from harness import pdf_pages, plain, signed_user

pytestmark = pytest.mark.browser

CRUD = '[class~="st-key-_df_utils-library-crud_report_btn_{}_"] button'
BODY = (
    "<h2>{{ title }}</h2><table><thead><tr><th>Item</th><th>Cidade</th></tr></thead>"
    "{% for r in itens %}<tr><td>{{ r.name }}</td><td>{{ r.city }}</td></tr>{% endfor %}</table>"
    '<div class="page-break"></div><p>Cidades: {% for c in cidades %}{{ c.city }} {% endfor %}</p>'
)


def close_dialog(page):
    dialog(page).get_by_label("Close").click()
    settle(page)


def choose_report(page, text):
    page.frame_locator(GRID).first.locator(".ag-center-cols-container .ag-row").first.wait_for()
    row = page.frame_locator(GRID).first.locator(".ag-center-cols-container .ag-row", has_text=text)
    if "ag-row-selected" not in (row.get_attribute("class") or ""):
        row.locator(".ag-selection-checkbox").click()
    settle(page)
    page.locator(key("btn_edit")).wait_for()


def add_query(page, name, sql, parameters):
    box = dialog(page)
    box.get_by_label("Name", exact=True).fill(name)
    type_code(page, sql)
    box.get_by_label("Parameters", exact=True).last.fill(parameters)
    box.get_by_label("Parameters", exact=True).last.press("Tab")
    settle(page)
    box.locator(key("incluir_query")).click()
    settle(page)


def test_a_report_from_the_page_to_its_pdf_and_back(
    reports, items, installation, app_server, page, tmp_path
):
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    log_in(page, app_server, "raiz", "segredo")
    page.goto(f"{app_server}/reports")
    settle(page)

    # The record: through the page's record form.
    page.locator(CRUD.format("new")).click()
    ui.wait_idle(page)
    form = dialog(page)
    form.get_by_label("name", exact=True).fill("vendas")
    form.get_by_label("title", exact=True).fill("Vendas do mês")
    form.get_by_label("parameters", exact=True).fill("n:int")
    form.get_by_role("button", name=re.compile("Confirmar")).click()
    settle(page)
    [row] = reports.rows("select * from report")
    assert (row["name"], row["pageorientation"], row["usedefaultheader"]) == (
        "vendas",
        "landscape",
        True,
    )

    # Two queries and the parameters line, as drafts.
    choose_report(page, "vendas")
    page.locator(key("btn_edit")).click()
    settle(page)
    add_query(
        page, "itens", "select * from report_items where id <= :n order by id", '{"n": "?n?"}'
    )
    add_query(page, "cidades", "select distinct city from report_items order by city", "")
    ui.screenshot(page, "reports_queries")
    queries = reports.sources(row["id"])
    assert [(q["name"], q["connection"], q["sqlquery"]) for q in queries] == [
        ("itens", "postgresql", None),
        ("cidades", "postgresql", None),
    ]
    assert (
        plain(queries[0]["tmpsqlquery"]) == "select * from report_items where id <= :n order by id"
    )
    assert queries[0]["tmpparameters"] == '{"n": "?n?"}'

    # Header and body.
    dialog(page).get_by_text("Report Body").click()
    settle(page)
    type_code(page, "<b>ACME Ltda</b> — relatório interno")
    type_code(page, BODY, 1)
    settle(page)
    dialog(page).locator(key(f"ctrl_s_salvar_bodyhtml_{row['id']}")).click()
    settle(page)
    ui.screenshot(page, "reports_body")
    saved = reports.report(row["id"])
    assert plain(saved["tmpbodyhtml"]) == BODY and saved["bodyhtml"] is None
    assert plain(saved["tmppageheader"]) == "<b>ACME Ltda</b> — relatório interno"
    dialog(page).locator(key("btn_close_query")).click()
    settle(page)

    # The test print: the drafts, rows with accents, the header on every page.
    choose_report(page, "vendas")
    page.locator(key("btn_print")).click()
    settle(page)
    viewer = dialog(page)
    viewer.get_by_label("n", exact=True).fill("30")
    viewer.get_by_label("n", exact=True).press("Enter")
    settle(page)
    viewer.locator(key("_report_print_vendas")).click()
    settle(page)
    viewer.get_by_role("img").first.wait_for()
    ui.screenshot(page, "reports_print_preview")
    with page.expect_download() as download:
        viewer.locator('[class~="st-key-_report_pdf_download_vendas"] button').click()
    download.value.save_as(tmp_path / "vendas.pdf")
    pdf = (tmp_path / "vendas.pdf").read_bytes()
    (ui.SCREENSHOTS / "reports_vendas.pdf").write_bytes(pdf)
    pages = pdf_pages(pdf)
    assert len(pages) >= 2
    assert all(p.startswith("ACME Ltda — relatório interno") for p in pages)
    text = "".join(pages)
    assert "Item 30 ação" in text and "São Paulo" in text and "Cidades: Brasília São Paulo" in text
    close_dialog(page)

    # Printing live text gives nothing yet; after the save point it gives the same report.
    from utils.library.reportengine import run_report

    with pytest.raises(Exception, match="não tem SQL"):
        run_report("vendas", None, n=3)
    choose_report(page, "vendas")
    page.locator(key("ssabepoint")).click()
    settle(page)
    assert "Item 3 ação" in pdf_pages(run_report("vendas", None, n=3))[0]
    first = reports.report(row["id"])
    assert first["tmpbodyhtml"] is None and plain(first["bodyhtml"]) == BODY

    # A second save point after another body: the history lists both, newest first.
    reports.run(
        "update report set tmpbodyhtml = %s where id = %s", "<p>segunda versão</p>", row["id"]
    )
    choose_report(page, "vendas")
    page.locator(key("ssabepoint")).click()
    settle(page)
    points = reports.savepoints(row["id"])
    assert len(points) == 2
    choose_report(page, "vendas")
    history = open_history(page)
    history.get_by_text("Report body").wait_for()
    history.get_by_text("Query name: cidades").wait_for()
    ui.screenshot(page, "reports_history")
    snapshot = json.loads(points[0]["jsonsavepoints"])
    assert (
        snapshot[0][0]["tmpbodyhtml"] == "null"
        and snapshot[0][0]["bodyhtml"] == "<p>segunda versão</p>"
    )
    assert [q["name"] for q in snapshot[1]] == ["itens", "cidades"]
    close_dialog(page)

    # Export, change, import: the same report, its queries replaced.
    choose_report(page, "vendas")
    with page.expect_download() as download:
        page.locator(key("download_report")).click()
    exported = tmp_path / "vendas.json"
    download.value.save_as(exported)
    line = json.loads(exported.read_text())
    assert line[0]["name"] == "vendas" and "id" not in line[0] and len(line[1]) == 2
    reports.run("update report set title = 'Mudado', publicid = 'R-1' where id = %s", row["id"])
    line[0]["publicid"] = "R-1"
    exported.write_text(json.dumps(line))
    before = {q["id"] for q in reports.sources(row["id"])}
    page.locator('[data-testid="stSidebar"] input[type="file"]').set_input_files(str(exported))
    settle(page)
    [imported] = reports.rows("select * from report")
    assert (imported["id"], imported["title"]) == (row["id"], "Vendas do mês")
    after = reports.sources(row["id"])
    assert [q["name"] for q in after] == ["itens", "cidades"] and not before & {
        q["id"] for q in after
    }

    # A bad file leaves the report as it was.
    line[0]["nao_existe"] = 1
    line[0]["title"] = "Nunca"
    bad = tmp_path / "ruim.json"
    bad.write_text(json.dumps(line))
    page.locator('[data-testid="stSidebar"] input[type="file"]').set_input_files(str(bad))
    settle(page)
    ui.screenshot(page, "reports_bad_import")
    page.get_by_text("a chave 'nao_existe' não é uma coluna").wait_for()
    ui.screenshot(page, "reports_bad_import")
    assert reports.report(row["id"])["title"] == "Vendas do mês"
    assert [q["id"] for q in reports.sources(row["id"])] == [q["id"] for q in after]


def upload(page, path):
    # The field holds one file: the one there goes first, which imports nothing.
    remove = page.locator(
        '[data-testid="stSidebar"] [data-testid="stFileUploaderDeleteBtn"] button'
    )
    if remove.count():
        remove.click()
        settle(page)
    page.locator('[data-testid="stSidebar"] input[type="file"]').set_input_files(str(path))
    settle(page)


def test_imports_by_public_id(reports, installation, app_server, page, tmp_path):
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    blank_a = reports.create(
        "a", body="<p>a</p>", publicid="", sources=[{"name": "qa", "sqlquery": "select 1"}]
    )
    blank_b = reports.create("b", body="<p>b</p>", publicid="")
    log_in(page, app_server, "raiz", "segredo")
    page.goto(f"{app_server}/reports")
    settle(page)

    # A blank public id finds nothing: a new report, the blank ones untouched.
    line = [
        {"name": "novo", "publicid": "", "bodyhtml": "<p>n</p>", "title": "T"},
        [{"name": "q", "sqlquery": "NaN"}],
    ]
    (tmp_path / "blank.json").write_text(json.dumps(line))
    upload(page, tmp_path / "blank.json")
    names = [r["name"] for r in reports.rows("select name from report order by id")]
    assert names == ["a", "b", "novo"]
    assert [q["name"] for q in reports.sources(blank_a)] == ["qa"]
    [new] = reports.rows("select id from report where name = 'novo'")
    assert [q["sqlquery"] for q in reports.sources(new["id"])] == [None]  # the text nan is null

    # Two lines, one transaction each: the second line's unknown key stops it, the first stays.
    good = [{"name": "x", "publicid": "P-1", "bodyhtml": "<p>x</p>"}, []]
    broken = [
        {"name": "y", "publicid": "P-2", "bodyhtml": "<p>y</p>"},
        [{"name": "q", "colour": "red"}],
    ]
    (tmp_path / "two.json").write_text(json.dumps(good) + "\n" + json.dumps(broken) + "\n")
    upload(page, tmp_path / "two.json")
    page.get_by_text("Linha 2 não importada").wait_for()
    assert [
        r["name"]
        for r in reports.rows("select name from report where publicid like 'P-%%' order by id")
    ] == ["x"]

    # A file that is not a report.
    (tmp_path / "task.json").write_text(
        json.dumps([{"name": "t", "publicid": "T", "command": "x"}])
    )
    upload(page, tmp_path / "task.json")
    page.get_by_text("Json não parece ser de um relatório").wait_for()
    assert len(reports.rows("select id from report")) == 4
    assert reports.report(blank_b)["bodyhtml"] == "<p>b</p>"
