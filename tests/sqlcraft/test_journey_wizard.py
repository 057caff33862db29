"""The SQL wizard in Chromium, opened from an SQL widget's form: a join with an aggregate over
real tables, built from their names and columns; its text, copied into the widget, runs and its
rows show in the dashboard."""

import json
import re
from pathlib import Path

import pytest
from workspace.conftest import app_server, browser, fresh, store
from workspace.test_journey import ACE, choose, insert, keyed, log_in, press, put, settle

pytestmark = pytest.mark.browser

__all__ = ["app_server", "browser", "fresh", "store"]

SCREENS = Path(__file__).resolve().parents[2] / "build" / "screens"
GRID = 'iframe[title="st_aggrid.AgGrid.agGrid"]'

BUILT = (
    'SELECT l.nome, SUM(v."Valor Bruto") AS total\n'
    "FROM loja AS l\n"
    'INNER JOIN "Venda Diária" AS v ON v.loja_id = l.id\n'
    "GROUP BY l.nome\n"
    "ORDER BY total DESC;"
)


def look(page, name):
    SCREENS.mkdir(parents=True, exist_ok=True)
    page.screenshot(path=str(SCREENS / f"{name}.png"), full_page=True)


@pytest.fixture
def shops(store):
    """Two tables of the system database, one whose name and one whose column need quotes."""
    store.rows("create table loja (id integer primary key, nome text)")
    store.rows(
        'create table "Venda Diária" (id serial primary key,'
        ' loja_id integer references loja (id), "Valor Bruto" numeric(10, 2))'
    )
    try:
        store.rows("insert into loja values (1, 'Centro'), (2, 'Norte'), (3, 'Sul')")
        store.rows(
            'insert into "Venda Diária" (loja_id, "Valor Bruto")'
            " values (1, 100), (1, 50), (2, 70), (3, 30), (3, 30), (3, 30)"
        )
        yield
    finally:
        store.rows('drop table if exists "Venda Diária"')
        store.rows("drop table if exists loja")


def pick(wizard, page, key, option):
    """Chooses an option of the wizard's select box of this key."""
    wizard.locator(f'[class~="st-key-{key}"]').get_by_role("combobox").click()
    page.keyboard.type(option)
    page.get_by_role("option", name=option, exact=True).click()
    settle(page)


def enter(field, page, text):
    field.fill(text)
    field.press("Enter")
    settle(page)


def wizard_on_shops(store, app_server, fresh):
    """A super-administrator's widget studio with the SQL wizard of a new "sql" widget open, on
    the shops' table under the alias "l"."""
    store.user("superadmin", "superadmin", "Super", password="raiz")
    dashboard = store.dashboard("Lojas", group="G")
    page = fresh()
    log_in(page, app_server, "superadmin", "raiz")
    page.goto(f"{app_server}/widget_studio?id={dashboard}")
    settle(page)
    insert(page, "sql")
    choose(page, "Pdatabase (database)", "postgresql")
    keyed(page, "btn_wizard_sqlsql")
    wizard = page.get_by_role("dialog", name="SQL Wizard")
    wizard.wait_for()
    pick(wizard, page, "conexao_select", "postgresql")
    pick(wizard, page, "tabela_principal_select", "loja")
    enter(wizard.locator('[class~="st-key-alias_principal"] input'), page, "l")
    return page, wizard


def test_a_join_with_an_aggregate_built_in_the_wizard_runs(store, shops, app_server, fresh):
    page, wizard = wizard_on_shops(store, app_server, fresh)

    wizard.get_by_role("tab", name="Joins").click()
    pick(wizard, page, "wizard_join_tabela", "Venda Diária")
    enter(wizard.locator('[class~="st-key-wizard_join_alias"] input'), page, "v")
    # Suggested from the tables' own columns.
    assert wizard.get_by_label("Condição", exact=True).input_value() == "v.loja_id = l.id"
    keyed(page, "wizard_join_add")

    wizard.get_by_role("tab", name="Colunas").click()
    pick(wizard, page, "wizard_coluna_origem", "l")
    pick(wizard, page, "wizard_coluna", "nome")
    keyed(page, "wizard_coluna_add")
    pick(wizard, page, "wizard_coluna_origem", "v")
    pick(wizard, page, "wizard_coluna", "Valor Bruto")
    aggregate = wizard.get_by_role("combobox", name="Agregação", exact=True)
    aggregate.click()
    page.get_by_role("option", name="SUM", exact=True).click()
    settle(page)
    enter(wizard.locator('[class~="st-key-wizard_coluna_alias"] input'), page, "total")
    keyed(page, "wizard_coluna_add")

    wizard.get_by_role("tab", name="Ordenação").click()
    pick(wizard, page, "wizard_ordem_coluna", "total")
    pick(wizard, page, "wizard_ordem_direcao", "DESC")
    keyed(page, "wizard_ordem_add")

    wizard.get_by_role("tab", name="SQL").click()
    keyed(page, "wizard_gerar")
    wizard.get_by_text("SQL válido").wait_for()
    built = wizard.locator('[data-testid="stCode"] code').last
    assert built.inner_text() == BUILT
    look(page, "wizard_built")

    # Copied with the code block's button, pasted into the widget's query.
    page.context.grant_permissions(["clipboard-read", "clipboard-write"], origin=app_server)
    built.hover()
    wizard.locator('[data-testid="stCode"]').last.locator("button").click()
    wizard.get_by_role("button", name="Close").click()
    settle(page)
    query = page.frame_locator(ACE).first
    query.locator(".ace_content").click()
    page.keyboard.press("Control+A")
    page.keyboard.press("Control+V")
    page.wait_for_timeout(700)  # the editor reports what it holds
    settle(page)
    press(page, "Add (Ctrl+S)")
    [code] = [row["widgetcode"] for row in store.rows("select widgetcode from dashboard_widget")]
    assert json.loads(code)["sql"] == BUILT

    insert(page, "AgGrid")
    put(page, "Data (typing.Union[pandas.DataFrame, str])", "df_1")
    press(page, "Add (Ctrl+S)")
    keyed(page, "btn_test")
    page.wait_for_url(re.compile("/dash"))
    settle(page)
    rows = page.frame_locator(GRID).first.locator(".ag-center-cols-container .ag-row")
    rows.first.wait_for()
    look(page, "wizard_query_ran")
    assert page.locator('[data-testid="stException"]').count() == 0
    shown = [re.sub(r"\s+", " ", text).strip() for text in rows.all_inner_texts()]
    assert shown == ["Centro 150,00", "Sul 90,00", "Norte 70,00"]


def test_a_generated_query_replaces_what_the_edited_editor_shows(store, shops, app_server, fresh):
    page, wizard = wizard_on_shops(store, app_server, fresh)

    wizard.get_by_role("tab", name="SQL").click()
    keyed(page, "wizard_gerar")
    wizard.get_by_text("Editar SQL").click()
    settle(page)
    editor = wizard.frame_locator(ACE).first
    editor.locator(".ace_content").click()
    page.keyboard.press("Control+A")
    page.keyboard.type("SELECT 1;", delay=5)
    page.wait_for_timeout(50)
    keyed(page, "wizard_validar")

    wizard.get_by_role("tab", name="Filtros").click()
    where = wizard.get_by_label("Condições (WHERE)")
    where.fill("l.id > 1")
    where.press("Tab")
    settle(page)
    wizard.get_by_role("tab", name="SQL").click()
    keyed(page, "wizard_gerar")
    shown = editor.locator("#ace-editor").evaluate("e => e.env.editor.getValue()")
    assert "WHERE l.id > 1" in shown
    keyed(page, "wizard_validar")
    wizard.get_by_text("Editar SQL").click()
    settle(page)
    look(page, "wizard_generated_again")
    assert wizard.locator('[data-testid="stCode"] code').last.inner_text() == shown
