"""The dashboard page in Chromium: access by address and login, a dashboard of every part
(choice, bound query, grid with selection code, cards, the eleven chart kinds), dialog and
embedded dashboards that rerun alone, and the column set-up and export of one user."""

import re
from pathlib import Path

import openpyxl
import pytest
from browser.browsing import screenshot, sign_in, wait_idle
from harness import AppProcess, browser, fresh_pages, grid_widget  # noqa: F401 (browser: a fixture)
from playwright.sync_api import Page, expect

from .viewing import signed

HERE = Path(__file__).resolve().parent
pytestmark = pytest.mark.browser

WEB = HERE.parents[1] / "app" / "web.py"
GRID = 'iframe[title="st_aggrid.AgGrid.agGrid"]'
PASSWORD = "senha-do-teste"


@pytest.fixture(scope="session")
def app_server(installation, tmp_path_factory):
    """The application served by the framework from the installation folder."""
    with AppProcess(WEB, installation.home, tmp_path_factory.mktemp("viewer") / "app.log") as app:
        yield app.base


# Pages of browsers of their own (no cookies), in Brazil's time zone.
fresh = fresh_pages(1366, 900, timezone_id="America/Sao_Paulo", accept_downloads=True)


def account(board, type="user"):
    from utils.library.login import hashPassword

    user = signed(board, type)
    board.run("update users set password = %s where id = %s", (hashPassword(PASSWORD), user["id"]))
    return user


def open_dashboard(page: Page, app_server, dashboard, user=None, query=""):
    page.goto(f"{app_server}/dash?dashboard_id={dashboard}{query}")
    wait_idle(page)
    if user is not None and page.get_by_label("Identificação").count():
        sign_in(page, user["login"], PASSWORD)


def main_text(page: Page, text: str):
    return page.get_by_test_id("stMain").get_by_text(text, exact=True)


# -- access -------------------------------------------------------------------------------------

PARAMETERS = "st.write('loja: ' + str(st.session_state.myparameters.get('loja')))"


def test_access_by_address_and_login(board, app_server, fresh):
    public = board.dashboard("Aberto", code=PARAMETERS, public=True, publicid="aberto")
    page = fresh()
    open_dashboard(page, app_server, public, query="&loja=Centro")
    expect(main_text(page, "loja: Centro")).to_be_visible()
    open_dashboard(page, app_server, "aberto", query="&loja=Norte")
    expect(main_text(page, "loja: Norte")).to_be_visible()
    assert page.get_by_test_id("stSidebar").count() == 0

    protected = board.dashboard("Restrito", code="st.write('conteúdo restrito')")
    ana, bia = account(board), account(board)
    board.grant(protected, ana["id"])
    page = fresh()
    open_dashboard(page, app_server, protected)
    expect(page.get_by_label("Identificação")).to_be_visible()
    screenshot(page, "viewer_login_in_place")
    open_dashboard(page, app_server, protected, ana)
    expect(main_text(page, "conteúdo restrito")).to_be_visible()
    expect(page).to_have_url(re.compile(rf"dashboard_id={protected}"))
    screenshot(page, "viewer_granted")
    other = fresh()
    open_dashboard(other, app_server, protected, bia)
    expect(other.get_by_text("Ops!!! Sinto muito. Você não tem permissão")).to_be_visible()
    assert other.get_by_text("conteúdo restrito").count() == 0
    screenshot(other, "viewer_refused")


# -- a dashboard of every part ------------------------------------------------------------------

SALES = (
    "select g as id, case when g % 2 = 0 then 'Centro' else 'Norte' end as loja,"
    " g * 1234.5 as valor, date '2026-01-01' + g as data_venda"
    " from generate_series(1, 6) g where g % 2 = case when :loja = 1 then 0 else 1 end order by g"
)
CHARTS = {
    "line": "{'Vendas': [1, 3, 2], 'Custos': [2, 1, 2]}",
    "bar": "{'Norte': [10, 12], 'Sul': [7, 9]}",
    "horizontal_bar": "{'Norte': [10], 'Sul': [7]}",
    "pie": "{'Norte': 10, 'Sul': 7}",
    "donut": "{'Norte': 10, 'Sul': 7}",
    "scatter": "{'Pontos': [(1, 2), (3, 5), (4, 1)]}",
    "bubble": "{'Pontos': [(1, 2), (3, 5)]}",
    "gantt": "{'Planejar': {'start': datetime(2024, 1, 1), 'end': datetime(2024, 1, 10)}}",
    "gauge": "{'Meta': 75, 'Excesso': 150}",
    "gauge_half": "{'Meta': 75}",
    "clock": "{'Hora': 5}",
}


def everything_dashboard(board, user):
    widgets = [
        {
            "name": "lojas",
            "type": "sql",
            "widgetcode": {
                "pdatabase": "postgresql",
                "sql": "select 1 as id, 'Centro' as label union all select 2, 'Norte'",
            },
        },
        {
            "name": "loja",
            "type": "selectbox",
            "widgetcode": {
                "label": '"Loja"',
                "options": "DF:lojas",
                "format_func": "_DF_",
                "key": "",
            },
        },
        {"name": "vendas", "type": "sql", "widgetcode": {"pdatabase": "postgresql", "sql": SALES}},
        grid_widget(
            column_id_selected_rows="id",
            select_function="st.text('linha=' + str(tb_selection and tb_selection['id']))",
        ),
        {
            "name": "total",
            "type": "st_metric",
            "widgetcode": {
                "label": '"Total de vendas"',
                "value": 'f"{len(vendas)} vendas"',
                "bgcolor": '"#eef"',
                "key": '"total"',
            },
        },
        *[
            {
                "name": f"grafico_{kind}",
                "type": "GoogleChart",
                "widgetcode": {"gglecharttype": f"'{kind}'", "title": f"'{kind}'", "data": data},
            }
            for kind, data in CHARTS.items()
        ],
    ]
    dashboard = board.dashboard("Tudo", group="Vendas")
    board.widgets(dashboard, widgets)
    board.publish(dashboard)
    board.grant(dashboard, user["id"])
    return dashboard


def grid_rows(page: Page):
    return page.frame_locator(GRID).locator(".ag-center-cols-container .ag-row")


def test_a_dashboard_of_every_part(board, app_server, fresh):
    user = account(board)
    dashboard = everything_dashboard(board, user)
    page = fresh()
    open_dashboard(page, app_server, dashboard, user)
    rows = grid_rows(page)
    expect(rows).to_have_count(3)
    first = page.frame_locator(GRID).locator('.ag-center-cols-container [row-index="0"]')
    expect(first.locator('[col-id="loja"]')).to_have_text("Centro")
    expect(first.locator('[col-id="valor"]')).to_have_text("2.469,00")
    expect(first.locator('[col-id="data_venda"]')).to_have_text("03/01/2026")
    expect(main_text(page, "Total de vendas")).to_be_visible()
    charts = page.locator("iframe[srcdoc]").filter(has_not=page.locator("xyz"))
    expect(charts).to_have_count(len(CHARTS))
    for index in range(len(CHARTS)):
        srcdoc = charts.nth(index).get_attribute("srcdoc")
        assert "<svg" in srcdoc and "<script src=" not in srcdoc
    screenshot(page, "viewer_every_part")

    # A click reports the row it was on.
    first.locator('[col-id="loja"]').click()
    expect(page.get_by_text("linha=2", exact=True)).to_be_visible()
    wait_idle(page)
    # Choosing the other store changes the grid.
    page.get_by_test_id("stSelectbox").filter(has_text="Loja").click()
    page.get_by_role("option", name="Norte").click()
    wait_idle(page)
    expect(first.locator('[col-id="loja"]')).to_have_text("Norte")
    expect(first.locator('[col-id="data_venda"]')).to_have_text("02/01/2026")
    expect(main_text(page, "3 vendas")).to_be_visible()
    screenshot(page, "viewer_every_part_other_store")


# -- dialog and embedded dashboards -------------------------------------------------------------

HOST = """
st.session_state.host_runs = st.session_state.get('host_runs', 0) + 1
st.write(f"anfitrião {st.session_state.host_runs}")
importDash('embutido', _fragment=True)
if st.button('Abrir detalhe'):
    openDialogDash('detalhe')
importDash('quebrado')
st.write('fim do anfitrião')
"""
COUNTED = """
st.session_state.{name}_runs = st.session_state.get('{name}_runs', 0) + 1
st.write(f"{name} {{st.session_state.{name}_runs}}")
st.button('Mexer {name}', key='mexer_{name}')
"""


def test_dialog_and_embedded_dashboards_rerun_alone(board, app_server, fresh):
    board.dashboard("Embutido", code=COUNTED.format(name="embutido"), publicid="embutido")
    board.dashboard("Detalhe", code=COUNTED.format(name="detalhe"), publicid="detalhe", public=True)
    board.dashboard("Quebrado", code="st.write('meio')\n1/0", publicid="quebrado")
    host = board.dashboard("Anfitrião", code=HOST, public=True)
    page = fresh()
    open_dashboard(page, app_server, host)
    expect(main_text(page, "anfitrião 1")).to_be_visible()
    expect(main_text(page, "embutido 1")).to_be_visible()
    # The failing embedded dashboard shows its error; the host is drawn to its end.
    expect(page.get_by_text("Erro executando dashboard quebrado division by zero")).to_be_visible()
    expect(main_text(page, "fim do anfitrião")).to_be_visible()

    page.get_by_role("button", name="Mexer embutido").click()
    expect(main_text(page, "embutido 2")).to_be_visible()
    wait_idle(page)
    expect(main_text(page, "anfitrião 1")).to_be_visible()

    page.get_by_role("button", name="Abrir detalhe").click()
    dialog = page.get_by_role("dialog")
    expect(dialog.get_by_text("detalhe 1", exact=True)).to_be_visible()
    wait_idle(page)
    expect(main_text(page, "anfitrião 2")).to_be_visible()
    dialog.get_by_role("button", name="Mexer detalhe").click()
    expect(dialog.get_by_text("detalhe 2", exact=True)).to_be_visible()
    wait_idle(page)
    expect(main_text(page, "anfitrião 2")).to_be_visible()
    screenshot(page, "viewer_dialog_over_host")


# -- column set-up and export of one user -------------------------------------------------------


def press_tool(page: Page, icon: str):
    """The toolbar's button drawn with this icon."""
    page.get_by_test_id("stSidebar").get_by_role("button", name=f"{icon} icon", exact=True).click()
    wait_idle(page)


def choose(dialog, label: str, *options: str):
    box = dialog.get_by_test_id("stMultiSelect").filter(
        has=dialog.page.get_by_text(label, exact=True)
    )
    for option in options:
        box.locator("input").click()
        dialog.page.get_by_role("option", name=option, exact=True).click()
        wait_idle(dialog.page)
    dialog.page.keyboard.press("Escape")


def headers(page: Page) -> list[str]:
    cells = page.frame_locator(GRID).locator(".ag-header-cell-text")
    expect(cells.first).to_be_visible()
    return cells.all_inner_texts()


def test_column_set_up_is_per_user_and_the_export_holds_the_chosen_columns(
    board, app_server, fresh, tmp_path
):
    ana, bia = account(board), account(board)
    sales = {
        "name": "vendas",
        "type": "sql",
        "widgetcode": {
            "pdatabase": "postgresql",
            "sql": "select g as id, 'n' || g as nome, g * 1.5 as valor from generate_series(1, 4) g",
        },
    }
    grid = grid_widget()
    dashboard = board.dashboard("Vendas")
    board.widgets(dashboard, [sales, grid])
    board.publish(dashboard)
    board.grant(dashboard, ana["id"])
    board.grant(dashboard, bia["id"])

    page = fresh()
    open_dashboard(page, app_server, dashboard, ana)
    assert headers(page) == ["id", "nome", "valor"]
    press_tool(page, "settings")
    dialog = page.get_by_role("dialog")
    expect(dialog.get_by_text("Data frame: tb")).to_be_visible()
    height = dialog.get_by_label("Height of tb")
    height.fill("220")
    height.press("Enter")
    wait_idle(page)
    choose(dialog, "Selecione as colunas", "valor", "id")
    screenshot(page, "viewer_column_set_up")
    dialog.get_by_role("button").filter(has_text="save").click()
    wait_idle(page)
    expect(page.get_by_role("dialog")).to_have_count(0)
    assert headers(page) == ["valor", "id"]
    assert board.setting_of(f"x_brw_height_{dashboard}_tb_{ana['id']}") == "220"
    expect(page.locator(GRID)).to_have_attribute("height", "220")

    other = fresh()
    open_dashboard(other, app_server, dashboard, bia)
    assert headers(other) == ["id", "nome", "valor"]
    expect(other.locator(GRID)).to_have_attribute("height", "300")

    press_tool(page, "Download")
    dialog = page.get_by_role("dialog")
    expect(dialog.get_by_text("Data frame: tb")).to_be_visible()
    screenshot(page, "viewer_export")
    with page.expect_download() as download:
        dialog.get_by_role("button", name="download icon", exact=True).click()
    path = tmp_path / "tb.xlsx"
    download.value.save_as(path)
    assert download.value.suggested_filename == "tb.xlsx"
    sheet = openpyxl.load_workbook(path).active
    assert [cell.value for cell in sheet[1]] == ["valor", "id"]
    assert [cell.value for cell in sheet[2]] == [1.5, 1]
    # The pivot table opens inside the export dialog.
    dialog.get_by_role("button", name="pivot_table_chart icon", exact=True).click()
    wait_idle(page)
    expect(dialog.get_by_text("Tabela Dinâmica: Vendas")).to_be_visible()
    screenshot(page, "viewer_export_pivot")


# -- awkward but ordinary widget rows -----------------------------------------------------------

RED, BLUE = "rgb(255, 0, 0)", "rgb(0, 0, 255)"


def card_widget(name, colour):
    code = {"label": f'"{name}"', "value": "1", "bgcolor": f'"{colour}"'}
    return {"name": name, "type": "st_metric", "widgetcode": code}


def python(name, code):
    return {"name": name, "type": "python", "widgetcode": {"code": code}}


def test_callbacks_styled_views_and_cards_draw_as_written(board, app_server, fresh):
    user = account(board)
    styled = {
        "name": "s",
        "type": "sql",
        "widgetcode": {
            "pdatabase": "postgresql",
            "sql": "select g as id, 'n' || g as nome from generate_series(1, 3) g",
            "style_x": f"return ['background-color: {RED}'] * len(col)",
        },
    }
    button = {
        "name": "b1",
        "type": "button",
        "widgetcode": {
            "label": '"Contar"',
            "on_click": "def",
            "after": "st.session_state.clicked = b",
            "args": "",
            "kwargs": "b=1",
        },
    }
    widgets = [
        styled,
        grid_widget(data="styled:s") | {"name": "g1"},
        # What the source styled, drawn after the grid.
        python("visto", "st.html(s_styled.to_html())"),
        button,
        python("contado", "st.write(f\"clicado {st.session_state.get('clicked')}\")"),
        card_widget("vermelho", RED),
        card_widget("azul", BLUE),
    ]
    dashboard = board.dashboard("Escrito")
    board.widgets(dashboard, widgets)
    board.publish(dashboard)
    board.grant(dashboard, user["id"])

    page = fresh()
    open_dashboard(page, app_server, dashboard, user)
    expect(grid_rows(page)).to_have_count(3)
    cell = page.get_by_test_id("stHtml").locator("td").first
    expect(cell).to_have_text("1")
    assert cell.evaluate("e => getComputedStyle(e).backgroundColor") == RED
    for label, colour in (("vermelho", RED), ("azul", BLUE)):
        box = page.locator('[class^="responsive-control-"]').filter(has_text=label)
        assert box.evaluate("e => getComputedStyle(e).backgroundColor") == colour
    page.get_by_role("button", name="Contar").click()
    wait_idle(page)
    expect(main_text(page, "clicado 1")).to_be_visible()
    assert page.get_by_test_id("stException").count() == 0
    assert page.get_by_test_id("stAlert").count() == 0
    screenshot(page, "viewer_written_rows")


NAMES = "select g as id, 'n' || g as nome, g * 1.5 as valor from generate_series(1, 4) g"


def names_source(name="vendas"):
    return {"name": name, "type": "sql", "widgetcode": {"pdatabase": "postgresql", "sql": NAMES}}


def keyed(scope, prefix: str):
    """The element of the one key that starts with this prefix."""
    return scope.locator(f'[class*="st-key-{prefix}"]')


def test_column_set_up_of_fragment_and_embedded_grids(board, app_server, fresh):
    user = account(board)
    embedded = board.dashboard("Embutido", publicid="emb")
    board.widgets(embedded, [names_source(), grid_widget() | {"name": "ge"}])
    board.publish(embedded)
    host = board.dashboard("Anfitrião")
    picked = "st.write(f\"linha {gf_selection and gf_selection['id']}\")"
    board.widgets(
        host,
        [
            python("conta", HOST.split("importDash")[0]),
            names_source(),
            grid_widget(fragment="True", select_function=picked) | {"name": "gf"},
            python("embutir", "importDash('emb')"),
        ],
    )
    board.publish(host)
    for dashboard in (host, embedded):
        board.grant(dashboard, user["id"])

    page = fresh()
    open_dashboard(page, app_server, host, user)
    fragment_grid = page.frame_locator(GRID).nth(0)
    # Clicks in the fragment's grid rerun the fragment alone.
    for row, shown in (("0", "linha 1"), ("1", "linha 2")):
        fragment_grid.locator(
            f'.ag-center-cols-container [row-index="{row}"] [col-id="nome"]'
        ).click()
        expect(main_text(page, shown)).to_be_visible()
        wait_idle(page)
    expect(main_text(page, "anfitrião 1")).to_be_visible()

    press_tool(page, "settings")
    dialog = page.get_by_role("dialog")
    expect(dialog.get_by_text("Data frame: ge")).to_be_visible()
    # Each grid once, in the page's order.
    listed = dialog.get_by_text(re.compile("^Data frame: "))
    expect(listed).to_have_count(2)
    assert listed.all_inner_texts() == ["Data frame: gf", "Data frame: ge"]
    assert page.get_by_test_id("stException").count() == 0
    height = dialog.get_by_label("Height of ge")
    height.fill("220")
    height.press("Enter")
    wait_idle(page)
    for option in ("valor", "id"):
        keyed(dialog, "columns_def_ge_").locator("input").click()
        page.get_by_role("option", name=option, exact=True).click()
        wait_idle(page)
    page.keyboard.press("Escape")
    screenshot(page, "viewer_column_set_up_embedded")
    keyed(dialog, "btn_columns_def_ge_").get_by_role("button").click()
    wait_idle(page)
    expect(page.get_by_role("dialog")).to_have_count(0)
    assert board.setting_of(f"x_brw_height_emb_ge_{user['id']}") == "220"
    assert board.setting_of(f"columns_def_emb_ge_{user['login']}") == "valor|id"
    assert board.setting_of(f"x_brw_height_{host}_ge_{user['id']}") is None
    expect(page.locator(GRID).nth(1)).to_have_attribute("height", "220")
    cells = page.frame_locator(GRID).nth(1).locator(".ag-header-cell-text")
    expect(cells).to_have_count(2)
    assert cells.all_inner_texts() == ["valor", "id"]

    # The export dialog offers the embedded grid's remembered choice.
    press_tool(page, "Download")
    dialog = page.get_by_role("dialog")
    expect(dialog.get_by_text("Data frame: ge")).to_be_visible()
    chips = dialog.locator("span[title]")  # the fragment's grid has no choice
    expect(chips.first).to_be_visible()
    titles = [chip.get_attribute("title") for chip in chips.all()]
    assert list(dict.fromkeys(titles)) == ["valor", "id"]
    screenshot(page, "viewer_export_embedded")


def test_column_set_up_after_a_dialog_dashboard(board, app_server, fresh):
    # The dialog closes without a rerun; the set-up then lists the host's grids and the dialog's,
    # and the dialog's height is stored under its own dashboard.
    user = account(board)
    detail = board.dashboard("Detalhe", publicid="dlg")
    board.widgets(detail, [names_source("itens"), grid_widget(data="itens") | {"name": "gd"}])
    board.publish(detail)
    host = board.dashboard("Anfitrião")
    opener = python("abre", "if st.button('Abrir detalhe'):\n    openDialogDash('dlg')")
    board.widgets(host, [names_source(), grid_widget() | {"name": "gh"}, opener])
    board.publish(host)
    for dashboard in (host, detail):
        board.grant(dashboard, user["id"])

    page = fresh()
    open_dashboard(page, app_server, host, user)
    page.get_by_role("button", name="Abrir detalhe").click()
    dialog = page.get_by_role("dialog")
    expect(dialog.locator(GRID)).to_have_count(1)
    wait_idle(page)
    page.keyboard.press("Escape")
    expect(page.get_by_role("dialog")).to_have_count(0)
    press_tool(page, "settings")
    dialog = page.get_by_role("dialog")
    listed = dialog.get_by_text(re.compile("^Data frame: "))
    expect(listed.first).to_be_visible()
    assert listed.all_inner_texts() == ["Data frame: gh", "Data frame: gd"]
    height = dialog.get_by_label("Height of gd")
    height.fill("230")
    height.press("Enter")
    wait_idle(page)
    assert board.setting_of(f"x_brw_height_dlg_gd_{user['id']}") == "230"
    assert page.get_by_test_id("stException").count() == 0
    screenshot(page, "viewer_column_set_up_after_dialog")


def scoped_board(origin, columns):
    sql = f"select '{origin}' as origem, {columns}"
    source = {
        "name": "vendas",
        "type": "sql",
        "widgetcode": {"pdatabase": "postgresql", "sql": sql},
    }
    return [
        source | {"widgetcode": source["widgetcode"] | {"session_state": "True"}},
        grid_widget() | {"name": "g"},
    ]


def embed(key):
    code = {"name": "'filho'", "params": "", "key": f"'{key}'", "fragment": ""}
    return {"name": f"embutido_{key}", "type": "import_dash", "widgetcode": code}


class SlowDrawing:
    """Within its block, the page gets from the server only the answers to its downloads; the
    rest waits until the block ends. So a browser too busy to draw a run's output, whose user
    goes on pressing what it still shows, as in a loaded machine."""

    def __init__(self, page: Page):
        self.holding, self.held, self.page_side = False, [], None
        page.route_web_socket(re.compile(r".*/_stcore/stream"), self.route)

    def route(self, ws):
        server = ws.connect_to_server()
        ws.on_message(server.send)
        server.on_message(self.towards_page)
        self.page_side = ws

    def towards_page(self, message):
        from streamlit.proto.ForwardMsg_pb2 import ForwardMsg

        answer = isinstance(message, bytes) and (
            ForwardMsg.FromString(message).WhichOneof("type") == "backend_operation_response"
        )
        if self.holding and not answer:
            self.held.append(message)
        else:
            self.page_side.send(message)

    def __enter__(self):
        self.holding = True

    def __exit__(self, *exc):
        self.holding = False
        for message in self.held:
            self.page_side.send(message)
        self.held.clear()


def test_a_host_and_a_dashboard_embedded_twice_export_their_own_rows(
    board, app_server, fresh, tmp_path
):
    # Every widget of the embedded dashboard is named as the host's: source, grid and all.
    user = account(board)
    child = board.dashboard("Filho", publicid="filho")
    board.widgets(child, scoped_board("inner", "10 as x"))
    host = board.dashboard("Anfitrião")
    board.widgets(host, [*scoped_board("host", "1 as h, 2 as y"), embed("a"), embed("b")])
    for dashboard in (child, host):
        board.publish(dashboard)
        board.grant(dashboard, user["id"])

    page = fresh()
    slow = SlowDrawing(page)
    open_dashboard(page, app_server, host, user)
    grids = page.locator(GRID)
    expect(grids).to_have_count(3)
    page.reload()  # the second run reads the sources the session kept
    wait_idle(page)
    for n, wanted in enumerate((["origem", "h", "y"], ["origem", "x"], ["origem", "x"])):
        cells = page.frame_locator(GRID).nth(n).locator(".ag-header-cell-text")
        expect(cells).to_have_count(len(wanted))
        assert cells.all_inner_texts() == wanted
    assert page.get_by_test_id("stException").count() == 0
    screenshot(page, "viewer_embedded_twice")

    press_tool(page, "Download")
    dialog = page.get_by_role("dialog")
    expect(dialog.get_by_text("Data frame: g")).to_have_count(3)
    # The host's grid, with a column the embedded one does not have.
    keyed(dialog, "columns_def_g_").nth(0).locator("input").click()
    page.get_by_role("option", name="h", exact=True).click()
    wait_idle(page)
    page.keyboard.press("Escape")
    screenshot(page, "viewer_export_embedded_twice")
    assert page.get_by_test_id("stException").count() == 0

    def workbook(n):
        with page.expect_download() as download:
            dialog.get_by_role("button", name="download icon", exact=True).nth(n).click()
        path = tmp_path / f"g{n}.xlsx"
        download.value.save_as(path)
        return [
            [cell.value for cell in row] for row in openpyxl.load_workbook(path).active.iter_rows()
        ]

    # Each download pressed while the page has not drawn what the one before brought.
    with slow:
        assert workbook(0) == [["h"], [1]]
        assert workbook(1) == workbook(2) == [["origem", "x"], ["inner", 10]]
    wait_idle(page)
    assert page.get_by_test_id("stDownloadButtonError").count() == 0


# -- names as text --------------------------------------------------------------------------------

MARKED_NAME = "Vendas *Q1* [v2](http://127.0.0.1:9/x) `c`"
MARKED_GROUP = "Grupo _sul_ **forte** :red[x]"


def test_dashboard_and_group_names_show_as_typed(board, app_server, fresh):
    user = account(board)
    dashboard = board.dashboard(MARKED_NAME, group=MARKED_GROUP, code="st.write('dentro')")
    board.grant(dashboard, user["id"])
    page = fresh()
    open_dashboard(page, app_server, dashboard, user)
    expect(main_text(page, "dentro")).to_be_visible()
    line = (
        page.get_by_test_id("stSidebar")
        .get_by_test_id("stMarkdownContainer")
        .filter(has_text="folder_open")
    )
    expect(line).to_contain_text("play_arrow")
    shown = " ".join(line.inner_text().replace("\u2060", "").split())  # less the word joiners
    assert f"{MARKED_GROUP} play_arrow {MARKED_NAME}" in shown
    assert line.locator("a, em, code").count() == 0
    screenshot(page, "viewer_names_as_text")

    page.goto(app_server)  # the welcome page: the group's heading and the dashboard's card
    wait_idle(page)
    main = page.get_by_test_id("stMain")
    heading = main.get_by_role("heading").filter(has_text="forte")
    expect(heading).to_have_count(1)
    assert MARKED_GROUP in heading.inner_text().replace("\u2060", "")
    card = main.get_by_role("button").filter(has_text="Vendas")
    expect(card).to_have_count(1)
    assert MARKED_NAME in card.inner_text().replace("\u2060", "")
    assert main.locator("a[href*='127.0.0.1:9'], em, code").count() == 0
    screenshot(page, "welcome_names_as_text")


# A dashboard that shows the scope it runs in, with a control that keeps its value in that scope.
SCOPED = """
st.write('{name} em ' + (_dash_scope or 'página'))
st.selectbox('Escolha de {name}', ['um', 'dois'], key=_dash_scope + 'escolha')
"""
MIDDLE = (
    SCOPED
    + "importDash('neto', _key='{key}')\nst.button('Mexer meio', key=_dash_scope + 'mexer')\n"
)


def test_a_dashboard_inside_one_that_reruns_alone_keeps_its_scope(board, app_server, fresh):
    # A host embeds "meio" as a fragment and opens it as a dialog; "meio" embeds "neto" once
    # with a key that reads like another level of nesting.
    board.dashboard("Neto", code=SCOPED.format(name="neto"), publicid="neto", public=True)
    middle = MIDDLE.format(name="meio", key="x")
    board.dashboard("Meio", code=middle, publicid="meio", public=True)
    host = "importDash('meio', _key='a', _fragment=True)\n"
    host += "importDash('meio', _key='a|neto/x')\n"
    host += "if st.button('Abrir meio'):\n    openDialogDash('meio')\n"
    page = fresh()
    open_dashboard(page, app_server, board.dashboard("Anfitrião", code=host, public=True))
    scopes = page.get_by_test_id("stMain").get_by_text(re.compile(r"^neto em "))
    expect(scopes).to_have_count(2)
    first = scopes.all_inner_texts()
    assert len(set(first)) == 2, first  # two scopes, however the keys read

    # The fragment's rerun: its neto keeps its scope, and the value chosen there.
    box = page.get_by_test_id("stSelectbox").filter(has_text="Escolha de neto").first
    box.click()
    page.get_by_role("option", name="dois").click()
    wait_idle(page)
    page.get_by_role("button", name="Mexer meio").first.click()
    wait_idle(page)
    assert scopes.all_inner_texts() == first
    expect(box.get_by_role("combobox")).to_have_value("dois")

    page.get_by_role("button", name="Abrir meio").click()
    dialog = page.get_by_role("dialog")
    inner = dialog.get_by_text(re.compile(r"^neto em "))
    expect(inner).to_have_count(1)
    shown = inner.inner_text()
    dialog.get_by_test_id("stSelectbox").filter(has_text="Escolha de neto").click()
    page.get_by_role("option", name="dois").click()
    wait_idle(page)
    dialog.get_by_role("button", name="Mexer meio").click()
    wait_idle(page)
    assert inner.inner_text() == shown
    chosen = dialog.get_by_test_id("stSelectbox").filter(has_text="Escolha de neto")
    expect(chosen.get_by_role("combobox")).to_have_value("dois")
    assert page.get_by_test_id("stException").count() == 0
    screenshot(page, "viewer_nested_scopes_rerun_alone")


def test_the_example_dashboard_embedded_twice_draws_both(board, app_server, fresh):
    import json

    rows = json.loads((HERE.parents[1] / "examples" / "sales-dashboard.json").read_text())[1]
    user = account(board)
    child = board.dashboard("Exemplo", publicid="exemplo")
    board.widgets(child, rows)
    host = board.dashboard("Anfitrião")
    twice = [
        embed(key)
        | {"widgetcode": {"name": "'exemplo'", "params": "", "key": f"'{key}'", "fragment": ""}}
        for key in "ab"
    ]
    board.widgets(host, twice)
    for dashboard in (child, host):
        board.publish(dashboard)
        board.grant(dashboard, user["id"])
    page = fresh()
    open_dashboard(page, app_server, host, user)
    stores = page.get_by_test_id("stSelectbox").filter(has_text="Loja")
    expect(stores).to_have_count(2)
    wait_idle(page)
    screenshot(page, "viewer_example_embedded_twice")
    stores.nth(1).scroll_into_view_if_needed()
    stores.nth(1).get_by_role("combobox").fill("Norte")
    page.keyboard.press("Enter")
    wait_idle(page)
    expect(stores.nth(1).get_by_role("combobox")).to_have_value("Norte")
    expect(stores.nth(0).get_by_role("combobox")).to_have_value("Todas")
    assert page.get_by_test_id("stException").count() == 0
    assert page.get_by_test_id("stAlertContentError").count() == 0
    screenshot(page, "viewer_example_embedded_twice")
