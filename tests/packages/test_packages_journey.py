"""A package file made on A, uploaded and applied on B in Chromium through the real uploader
and dialogs."""

import re

import pytest
from browser.browsing import GRID, key, log_in, settle

from .conftest import browsing as ui
from .test_exchange import sealed_file

pytestmark = pytest.mark.browser


def open_packages(b, server_b, page):
    """The packages page of B, for a superadmin signed in."""
    from utils.library.login import hashPassword

    b.remove_accounts("login = 'raiz'")
    b.insert(
        "users", login="raiz", type="superadmin", fullname="Raiz", password=hashPassword("segredo")
    )
    log_in(page, server_b, "raiz", "segredo")
    page.goto(f"{server_b}/packages")
    settle(page)


def test_upload_and_apply_in_the_browser(a, b, on, grid, files, server_b, page, tmp_path):
    package = a.insert("packages", name="Vendas", version="2.1")
    a.insert(
        "packages_objects",
        packges_id=package,
        type="SQL",
        sequence=1,
        textofscript="insert into param (key, value) values ('jornada', 'ok')",
    )
    task = a.insert("tasks", name="soma", title="Soma", publicid="t1", command="return 1")
    a.insert("packages_objects", packges_id=package, type="Task", sequence=2, table_id=task)
    name, data = sealed_file(a, grid, files, package)
    file = tmp_path / name
    file.write_text(data)

    open_packages(b, server_b, page)
    page.get_by_text("Import Package").click()
    settle(page)

    page.locator(key("btnImportPkg")).click()
    settle(page)
    dialog = page.locator('[role="dialog"]')
    dialog.locator('input[type="file"]').set_input_files(str(file))
    settle(page)
    dialog.get_by_text("Package name: Vendas").wait_for()
    dialog.get_by_text("Package version: 2.1").wait_for()
    ui.screenshot(page, "packages_upload")
    page.locator(key("brn_confirm_import")).click()
    settle(page)
    assert b.rows("select name, filename from packagesimport") == [
        {"name": "Vendas", "filename": name}
    ]

    page.locator(key("_df_utils-library-crud_packagesimport_btn_refresh_")).click()
    settle(page)
    rows = page.frame_locator(GRID).nth(1).locator(".ag-center-cols-container .ag-row")
    rows.first.wait_for()
    rows.filter(has_text="Vendas").locator(".ag-selection-checkbox").click()
    settle(page)
    page.locator(key("btnapplypkg")).click()
    settle(page)
    dialog.get_by_role("button", name=re.compile("Apply")).click()
    settle(page)
    dialog.get_by_text("Finished...").wait_for()
    dialog.get_by_text("Applying file #2 type Task soma").wait_for()
    ui.screenshot(page, "packages_applied")
    assert b.value("select value from param where key = 'jornada'") == "ok"
    assert b.value("select count(*) from tasks where publicid = 't1'") == 1
    assert b.value("select dtapply is not null from packagesimport") is True
    b.rows("delete from param where key = 'jornada'")


def test_an_object_whose_dashboard_is_gone_opens_and_keeps_it(b, server_b, page):
    b.clean()
    package = b.insert("packages", name="Antigo", version="1")
    gone = b.insert("dashboard", groupname="Vendas", name="Retirado")
    b.insert("dashboard", groupname="A", name="Outro")
    b.insert("packages_objects", packges_id=package, type="Dash", sequence=1, table_id=gone)
    b.rows("delete from dashboard where id = %s", (gone,))
    open_packages(b, server_b, page)
    page.get_by_text("Package Generator").click()
    settle(page)
    objects = page.frame_locator(GRID).nth(1).locator(".ag-center-cols-container .ag-row")
    objects.first.wait_for()
    settle(page)
    if "ag-row-selected" not in (objects.first.get_attribute("class") or ""):
        objects.first.locator(".ag-selection-checkbox").click()
        settle(page)
    page.locator("button", has_text=re.compile("^edit$")).last.click()
    settle(page)
    dialog = page.locator('[role="dialog"]')
    dialog.get_by_text("Erro ao carregar as opções. Exclua e inclua novamente.").wait_for()
    assert dialog.get_by_label("Dashboard").count() == 0
    ui.screenshot(page, "packages_object_gone")
    dialog.get_by_role("button", name=re.compile("save")).click()
    settle(page)
    assert b.rows("select table_id from packages_objects") == [{"table_id": gone}]
