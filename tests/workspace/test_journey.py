"""The editor in Chromium, as a person uses it: a dashboard made from nothing, checked, tested,
published, granted and opened by another user; save points compared widget by widget."""

import json
import re

import pytest
from browser.browsing import ACE, GRID, dialog, log_in

from .conftest import ui

pytestmark = pytest.mark.browser


def settle(page):
    ui.settle(page, 600)


def choose_row(page, text):
    row = page.frame_locator(GRID).first.locator(".ag-center-cols-container .ag-row", has_text=text)
    if "ag-row-selected" not in (row.get_attribute("class") or ""):
        row.locator(".ag-selection-checkbox").click()
        settle(page)


def fill(page, label, text):
    box = page.get_by_label(label, exact=True)
    box.fill(text)
    box.press("Enter")
    settle(page)


def choose(page, label, option):
    page.get_by_role("combobox", name=label, exact=True).click()
    page.keyboard.type(option)
    page.get_by_role("option", name=option, exact=True).click()
    settle(page)


def type_code(page, editor, text):
    editor.locator(".ace_content").click()
    page.keyboard.press("Control+A")
    page.keyboard.press("Delete")
    page.keyboard.type(text)
    page.wait_for_timeout(700)  # the editor reports what it holds
    settle(page)


def put(page, label, text):
    """Enters a parameter: a box that takes typed values, or a text field."""
    box = page.get_by_role("combobox", name=label, exact=True)
    if box.count():
        box.click()
        page.keyboard.type(text)
        page.keyboard.press("Enter")
    else:
        field = page.get_by_label(label, exact=True)
        field.fill(text)
        field.press("Tab")
    settle(page)


def labels(page):
    return page.locator('[data-testid="stWidgetLabel"]').all_inner_texts()


def editor_after(page, label):
    """The code editor right below a label."""
    top = page.get_by_text(label, exact=True).bounding_box()["y"]
    frames = page.locator(ACE)
    for n in range(frames.count()):
        box = frames.nth(n).bounding_box()
        if box and box["y"] > top:
            return page.frame_locator(ACE).nth(n)
    raise AssertionError(f"no code editor below {label}")


def keyed(page, key):
    """Presses the button of this key."""
    page.locator(f".st-key-{key} button").first.click()
    settle(page)


def insert(page, kind):
    page.locator(f".st-key-tpcontrol{kind} button").first.click()
    settle(page)


def press(page, name):
    page.get_by_role("button", name=name).click()
    settle(page)


def test_a_dashboard_made_from_nothing(store, app_server, fresh):
    # An installation just started: its super-administrator, and a user to share with.
    store.user("superadmin", "superadmin", "Super", password="raiz")
    reader = store.user("ana@x.com", "user", "Ana", password="dela")
    page = fresh()
    log_in(page, app_server, "superadmin", "raiz")

    page.goto(f"{app_server}/board_console")
    settle(page)
    page.locator('[class~="st-key-_df_utils-library-crud_dashboard_btn_new_"] button').click()
    settle(page)
    dialog = page.locator('[role="dialog"]')
    dialog.get_by_label("Grupo", exact=True).fill("Vendas")
    dialog.get_by_label("Nome", exact=True).fill("Painel")
    ui.screenshot(page, "board_console_new")
    dialog.get_by_role("button", name="Confirmar").click()
    settle(page)
    [dashboard] = [
        row["id"] for row in store.rows("select id from dashboard where name = 'Painel'")
    ]
    choose_row(page, "Painel")
    page.locator(".st-key-btn_open_editor button").first.click()
    settle(page)
    page.get_by_role("heading", name=re.compile("Editing Vendas - Painel")).wait_for()

    insert(page, "sql")
    choose(page, "Pdatabase (database)", "postgresql")
    type_code(
        page,
        page.frame_locator(ACE).first,
        "select g as id, 'Loja ' || g as loja, g * 10 as valor from generate_series(1, 3) g",
    )
    ui.screenshot(page, "editor_new_sql")
    press(page, "Add (Ctrl+S)")
    ui.screenshot(page, "editor_after_sql")

    insert(page, "selectbox")
    put(page, "Label (str)", '"Loja"')
    put(page, "Options (OptionSequence[T])", "df_1['loja']")
    press(page, "Add (Ctrl+S)")
    insert(page, "columns")
    put(page, "Spec (SpecType)", "2")
    press(page, "Add (Ctrl+S)")
    insert(page, "bar_chart")  # the two children of the columns: a chart and a card
    choose(page, "Container", "col_3")
    put(page, "Index", "1")
    put(page, "Data (Data)", "df_1")
    press(page, "Add (Ctrl+S)")
    insert(page, "button")
    put(page, "Label (str)", '"Gravar"')
    type_code(page, editor_after(page, "Python code after"), "st.session_state.gravado = True")
    press(page, "Add (Ctrl+S)")
    insert(page, "blank")
    choose(page, "Type", "st_metric")
    choose(page, "Container", "col_3")
    put(page, "Index", "0")
    put(page, "Label (str)", '"Total"')
    put(page, "Value (str)", "str(df_1['valor'].sum())")
    put(page, "Bgcolor (str)", '"#e8f0fe"')
    fill(page, "Name", "total")
    press(page, "Add (Ctrl+S)")
    insert(page, "AgGrid")
    put(page, "Data (typing.Union[pandas.DataFrame, str])", "df_1")
    press(page, "Add (Ctrl+S)")
    assert store.widgets(dashboard, "type", "sequence", "masterwidget", "masterwidgetindex") == [
        ("sql", 1, None, None),
        ("selectbox", 2, None, None),
        ("columns", 3, None, None),
        ("bar_chart", 4, "col_3", 1),
        ("button", 5, None, None),
        ("st_metric", 6, "col_3", 0),
        ("AgGrid", 7, None, None),
    ]
    ui.screenshot(page, "editor_built")

    ui.press_and_see(
        page, page.locator(".st-key-salvar_codigovalidachecheca button").first, "Syntax OK"
    )
    keyed(page, "btn_test")
    page.wait_for_url(re.compile("/dash"))
    settle(page)
    ui.screenshot(page, "editor_test_run")
    page.get_by_text("Total").first.wait_for()
    page.get_by_role("button", name="Gravar").click()
    settle(page)
    assert page.locator('[data-testid="stException"]').count() == 0

    page.goto(f"{app_server}/widget_studio?id={dashboard}")
    settle(page)
    ui.press_and_see(page, page.locator(".st-key-salvar_codigo button").first, "Salvo")
    [published] = store.rows(
        "select d.dashboardcode, (select count(*) from dashboard_savepoints s where s.dashboard_id = d.id) as points,"
        " (select bool_or(editing) from dashboard_widget w where w.dashboard_id = d.id) as editing"
        " from dashboard d where d.id = %s",
        (dashboard,),
    )
    assert published["dashboardcode"].startswith("{CRYPT3}|") and published["points"] == 1
    assert published["editing"] is False

    page.goto(f"{app_server}/board_console")
    settle(page)
    choose_row(page, "Painel")
    page.get_by_role("tab", name="Usuários").click()
    page.get_by_role("tabpanel").get_by_role("combobox", name="Usuários", exact=True).click()
    page.get_by_role("option", name="Ana", exact=True).click()
    page.keyboard.press("Escape")
    settle(page)
    keyed(page, "btn_SalvarUsuariosDashboard")
    assert store.rows(
        "select users_id from dashboard_security where dashboard_id = %s", (dashboard,)
    ) == [{"users_id": reader}]

    other = fresh()
    log_in(other, app_server, "ana@x.com", "dela")
    other.goto(f"{app_server}/dash?dashboard_id={dashboard}")
    settle(other)
    other.get_by_text("Total").first.wait_for()
    other.frame_locator(GRID).first.locator(".ag-row").first.wait_for()
    ui.screenshot(other, "editor_published_dashboard_for_another_user")
    assert other.locator('[data-testid="stException"]').count() == 0


def close_dialog(page):
    dialog(page).get_by_role("button", name="Close").first.click()
    settle(page)


def open_studio(store, app_server, fresh, name, widget, kind, code):
    """A super-administrator's widget studio on a new dashboard `name` that holds one widget;
    gives the page and the dashboard."""
    store.user("superadmin", "superadmin", "Super", password="raiz")
    dashboard = store.dashboard(name, group="G")
    store.widget(dashboard, widget, kind, code=code)
    page = fresh()
    log_in(page, app_server, "superadmin", "raiz")
    page.goto(f"{app_server}/widget_studio?id={dashboard}")
    settle(page)
    return page, dashboard


def test_a_broken_widget_opens_the_error_dialog_and_nothing_is_stored(store, app_server, fresh):
    page, dashboard = open_studio(
        store, app_server, fresh, "Quebrado", "calculo", "python", {"code": "total = (1 +"}
    )
    for key in ("salvar_codigovalidachecheca", "btn_test", "salvar_codigo"):
        keyed(page, key)
        dialog(page).get_by_text("Erro").first.wait_for()
        assert (
            "<string>" in dialog(page).locator('[data-testid="stAlertContentError"]').inner_text()
        )
        ui.screenshot(page, f"editor_error_{key}")
        close_dialog(page)
        assert "/widget_studio" in page.url
    assert store.value("select dashboardcode from dashboard where id = %s", (dashboard,)) is None
    assert store.value("select count(*) from dashboard_savepoints") == 0


def choose_listed(page, frame, row):
    """Ticks row `row` (from 0) of a data frame that offers a selection."""
    box = frame.bounding_box()
    frame.click(position={"x": 18, "y": 35 * (row + 1) + 17})
    settle(page)
    return box


def test_save_points_show_then_and_now_for_each_widget(store, app_server, fresh):
    store.user("superadmin", "superadmin", "Super", password="raiz")
    dashboard = store.dashboard("Vendas", group="G")
    first = store.widget(dashboard, "primeiro", "python", code={"code": "a = 1\nb = 2"})
    store.widget(dashboard, "segundo", "python", code={"code": "x = 'antes'"})
    page = fresh()
    log_in(page, app_server, "superadmin", "raiz")
    page.goto(f"{app_server}/widget_studio?id={dashboard}")
    settle(page)
    keyed(page, "salvar_codigo")
    store.rows(
        "update dashboard_widget set widgetcode = %s where id = %s",
        (json.dumps({"code": "a = 3"}), first),
    )
    store.rows(
        "update dashboard_widget set widgetcode = %s where name = 'segundo'",
        (json.dumps({"code": "x = 'depois'"}),),
    )

    keyed(page, "btn_savepoints")
    frames = dialog(page).locator('[data-testid="stDataFrame"]')
    frames.first.wait_for()
    choose_listed(page, frames.first, 0)
    frames.nth(1).wait_for()
    choose_listed(page, frames.nth(1), 0)
    then, now = dialog(page).get_by_label("code", exact=True).all()
    assert (then.input_value(), now.input_value()) == ("a = 1\nb = 2", "a = 3")
    ui.screenshot(page, "editor_savepoints_first")

    choose_listed(page, frames.nth(1), 1)
    then, now = dialog(page).get_by_label("code", exact=True).all()
    assert (then.input_value(), now.input_value()) == ("x = 'antes'", "x = 'depois'")
    ui.screenshot(page, "editor_savepoints_second")
