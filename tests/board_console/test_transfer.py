"""Export and import of dashboards by public id, and the example that ships with the system."""

import json
import re
from pathlib import Path

import pytest
import streamlit as st

from .conftest import open_page, texts

PAGE = "pages/board_console.py"
EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "sales-dashboard.json"


@pytest.fixture
def downloads(monkeypatch):
    """The files the page offers for download, as (file name, data)."""
    offered = []
    original = st.download_button

    def keep(label, data, **kwargs):
        offered.append((kwargs.get("file_name"), data))
        return original(label, data, **kwargs)

    monkeypatch.setattr(st, "download_button", keep)
    return offered


def upload(at, content: bytes, name="dashboard.json"):
    [field] = at.file_uploader
    field.set_value((name, content, "application/json")).run()
    return at


def widgets(store, dashboard):
    return store.widgets(
        dashboard, "name", "type", "widgetcode", "sequence", "masterwidget", "masterwidgetindex"
    )


def test_export_delete_import_compile(store, grid, downloads):
    me = store.user("ana@x.com", "superadmin")
    dashboard = store.dashboard("Vendas", group="G", publicid="VND", description="Café")
    store.widget(dashboard, "cols", "columns", code={"spec": "2"})
    store.widget(
        dashboard, "x", "python", code={"code": "x = 'ç'"}, masterwidget="cols", masterwidgetindex=1
    )
    before = widgets(store, dashboard)
    grid.chosen = [dashboard]
    open_page(PAGE, store.session_user(me))
    [(name, line)] = downloads
    assert name == "qorva_dashboard_Vendas_VND.json"
    assert "\n" not in line and line.isascii()
    row, rows = json.loads(line)
    assert "id" not in row and row["publicid"] == "VND" and row["description"] == "Café"
    assert [w["name"] for w in rows] == ["cols", "x"]
    assert all("id" not in w and "dashboard_id" not in w for w in rows)

    store.rows("delete from dashboard where id = %s", (dashboard,))
    grid.chosen = []
    at = upload(open_page(PAGE, store.session_user(me)), line.encode())
    assert not at.exception and texts(at.error) == []
    [imported] = store.rows(
        "select id, name, groupname, description from dashboard where publicid = 'VND'"
    )
    assert (imported["name"], imported["groupname"], imported["description"]) == (
        "Vendas",
        "G",
        "Café",
    )
    assert widgets(store, imported["id"]) == before

    # Again: the same dashboard is updated by its public id, its widgets replaced.
    upload(open_page(PAGE, store.session_user(me)), line.encode())
    assert store.value("select count(*) from dashboard where publicid = 'VND'") == 1
    assert widgets(store, imported["id"]) == before

    grid.chosen = [imported["id"]]
    at = open_page(PAGE, store.session_user(me))
    at.button(key="btn_compile_dashboard").click().run()
    assert texts(at.success) == ["1 dashboard(s) compilado(s)."]


@pytest.mark.parametrize(
    "content, error",
    [
        ('[{"name": "t", "command": "x", "publicid": "T"}]', "Json não parece ser de um dashboard"),
        ('[{"groupname": "G", "publicid": "P", "senha": "x"}]', "Linha 1 não importada"),
        ("not json", "Linha 1 não importada"),
    ],
)
def test_a_file_that_is_not_a_dashboard_imports_nothing(store, grid, content, error):
    me = store.user("ana@x.com")
    at = upload(open_page(PAGE, store.session_user(me)), content.encode())
    assert not at.exception
    [shown] = texts(at.error)
    assert shown.startswith(error)
    assert store.value("select count(*) from dashboard") == 0


def test_the_example_imports_compiles_and_draws(store, grid):
    me = store.user("ana@x.com", "superadmin")
    at = upload(open_page(PAGE, store.session_user(me)), EXAMPLE.read_bytes(), EXAMPLE.name)
    assert texts(at.error) == []
    dashboard = store.value("select id from dashboard where publicid = 'exemplo-vendas'")
    kinds = [kind for (kind,) in store.widgets(dashboard, "type")]
    assert {"selectbox", "sql", "st_metric", "bar_chart", "AgGrid"} <= set(kinds)
    at.button(key="btn_compile_all").click().run()
    assert texts(at.error) == [] and texts(at.success) == ["1 dashboard(s) compilado(s)."]

    viewer = open_page(
        "pages/dash.py", store.session_user(me), query={"dashboard_id": "exemplo-vendas"}
    )
    assert not viewer.exception
    assert [t.value for t in viewer.title] == ["Vendas do trimestre"]
    assert [s.label for s in viewer.selectbox][:2] == ["Loja", "Mês"]
    assert len(viewer.get("vega_lite_chart")) == 1
    # The money cards in Brazilian form: "." between thousands, "," before the cents.
    cards = " ".join(m.value for m in viewer.markdown)
    for card in ("total", "ticket"):
        assert re.search(rf'class="value-{card}">\d{{1,3}}(\.\d{{3}})*,\d\d<', cards), card
    assert re.search(r'class="value-total">\d{2,3}\.\d{3},\d\d<', cards)
    viewer.selectbox[0].set_value("Norte").run()
    assert not viewer.exception
