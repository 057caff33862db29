"""The editor in Chromium keeps a dashboard in order: widgets copied into another dashboard,
deleted several at once, a block widget indented and moved with its body, a container renamed
with its children; and the browser shows each kind's icon."""

import re
from pathlib import Path

import pytest

from .test_journey import GRID, dialog, log_in, settle

pytestmark = pytest.mark.browser

SCREENS = Path(__file__).resolve().parents[2] / "build" / "screens"
COLUMNS = ("name", "sequence", "indent", "masterwidget", "masterwidgetindex")


def look(page, name):
    """A screenshot under build/screens/, for a person to look at."""
    SCREENS.mkdir(parents=True, exist_ok=True)
    page.screenshot(path=str(SCREENS / f"{name}.png"), full_page=True)


def row(page, name):
    """The browser's row of the widget with this name (the Name column, exactly)."""
    grid = page.frame_locator(GRID).first
    return grid.locator(".ag-center-cols-container .ag-row").filter(
        has=grid.locator('[col-id="Name"]', has_text=re.compile(f"^{re.escape(name)}$"))
    )


def ticked(page):
    grid = page.frame_locator(GRID).first
    return set(
        grid.locator('.ag-center-cols-container .ag-row-selected [col-id="Name"]').all_inner_texts()
    )


def tick(page, *names):
    """Leaves exactly these rows ticked, as a person clicks their boxes: the new ones first
    (in single selection a new one replaces the old), then those to let go."""
    for name in sorted(set(names) - ticked(page)) + sorted(ticked(page) - set(names)):
        if (name in names) != (name in ticked(page)):
            row(page, name).locator(".ag-selection-checkbox").click()
            settle(page)
    assert ticked(page) == set(names)


def tool(page, icon, within=None):
    """Presses the icon-only button showing this icon."""
    place = page.locator(within) if within else page
    # A button with a help text is drawn twice, once hidden to measure it.
    place.locator("button:visible").filter(has_text=re.compile(f"^{icon}$")).click()
    settle(page)


def stored(store, dashboard):
    return store.widgets(dashboard, *COLUMNS)


def in_order(names, **changed):
    """Rows numbered 1..N in this order, of `BASE` values but for the widgets changed."""
    rows = []
    for sequence, name in enumerate(names, start=1):
        indent, container, index = changed.get(name, BASE.get(name, (0, None, None)))
        rows.append((name, sequence, indent, container, index))
    return rows


# name: (indent, container, index), for the widgets not at indent 0 outside any container.
BASE = {
    "dentro1": (0, "caixa", 0),
    "dentro2": (0, "caixa", 1),
    "passo1": (4, None, None),
    "passo2": (4, None, None),
}


def no_error(page):
    assert page.locator('[data-testid="stException"]').count() == 0
    assert page.locator('[data-testid="stAlertContentError"]').count() == 0


def test_the_order_is_kept_through_moves_renames_copies_and_deletes(store, app_server, fresh):
    me = store.user("superadmin", "superadmin", "Super", password="raiz")
    # A wider browser than the default split, so its columns show whole.
    store.rows(
        "insert into param (key, value) values (%s, '60')", (f"sys_editor_slider_position_{me}",)
    )
    source = store.dashboard("Origem", group="G")
    for name, kind, more in [
        ("nome", "text_input", {}),
        ("caixa", "columns", {"code": {"spec": "2"}}),
        ("dentro1", "text_input", {"masterwidget": "caixa", "masterwidgetindex": 0}),
        ("dentro2", "text_input", {"masterwidget": "caixa", "masterwidgetindex": 1}),
        ("calcula", "def", {"code": {"code": "def total():\n    return 1"}}),
        ("passo1", "python", {"indent": 4, "code": {"code": "a = 1"}}),
        ("passo2", "python", {"indent": 4, "code": {"code": "b = 2"}}),
        ("depois1", "text_input", {}),
        ("depois2", "text_input", {}),
        ("depois3", "text_input", {}),
    ]:
        store.widget(source, name, kind, **more)
    target = store.dashboard("Destino", group="G")
    for name in ("alfa", "beta", "gama"):
        store.widget(target, name)
    names = [name for name, *_ in stored(store, source)]
    assert stored(store, source) == in_order(names)

    page = fresh()
    log_in(page, app_server, "superadmin", "raiz")
    page.goto(f"{app_server}/widget_studio?id={source}")
    settle(page)

    # The block widget one step right, its body with it; then back.
    tick(page, "calcula")
    tool(page, "keyboard_tab")
    no_error(page)
    deeper = {"calcula": (4, None, None), "passo1": (8, None, None), "passo2": (8, None, None)}
    assert stored(store, source) == in_order(names, **deeper)
    tool(page, "keyboard_tab_rtl")
    assert stored(store, source) == in_order(names)
    tool(page, "keyboard_tab")
    assert stored(store, source) == in_order(names, **deeper)

    def move(to):
        tool(page, "format_list_numbered")
        field = dialog(page).get_by_label("New sequence", exact=True)
        field.fill(str(to))
        field.press("Enter")
        settle(page)
        tool(page, "save", '[role="dialog"]')
        assert dialog(page).count() == 0
        no_error(page)

    # Down past three widgets, to the place of depois2: the others keep their order.
    move(9)
    names = [
        "nome",
        "caixa",
        "dentro1",
        "dentro2",
        "depois1",
        "depois2",
        "calcula",
        "passo1",
        "passo2",
        "depois3",
    ]
    assert stored(store, source) == in_order(names, **deeper)
    look(page, "order_after_move_down")
    # Up, before caixa.
    move(2)
    names = [
        "nome",
        "calcula",
        "passo1",
        "passo2",
        "caixa",
        "dentro1",
        "dentro2",
        "depois1",
        "depois2",
        "depois3",
    ]
    assert stored(store, source) == in_order(names, **deeper)
    tool(page, "keyboard_tab_rtl")
    assert stored(store, source) == in_order(names)

    # The container renamed in its form: its children follow it.
    tick(page, "caixa")
    page.get_by_text("Qorva Properties").click()
    field = page.get_by_label("Name", exact=True)
    field.fill("painel")
    field.press("Tab")
    settle(page)
    page.get_by_role("button", name="Save (Ctrl+S)").click()
    settle(page)
    no_error(page)
    names[names.index("caixa")] = "painel"
    renamed = {"dentro1": (0, "painel", 0), "dentro2": (0, "painel", 1)}
    assert stored(store, source) == in_order(names, **renamed)

    # Several at once: the browser takes the whole width, and each kind shows its icon.
    page.locator(".st-key-multiselect_widget label").click()
    settle(page)
    tick(page, "painel", "dentro1", "dentro2")
    pictures = set()
    for name in ("painel", "calcula", "nome"):  # columns, def, text_input
        cell = row(page, name).locator('[col-id="TP"]')
        icon = cell.locator("img")
        assert icon.count() == 1, name
        pictures.add(icon.get_attribute("src"))
        assert icon.is_visible()
        shown, room = icon.bounding_box(), cell.bounding_box()
        assert shown["width"] > 0 and shown["height"] > 0
        # The column is fitted to the grid's width once, at its first drawing, and cuts the
        # picture at its edge: at this split at least half of it shows.
        inside = min(shown["x"] + shown["width"], room["x"] + room["width"]) - max(
            shown["x"], room["x"]
        )
        assert inside >= shown["width"] / 2, (name, shown, room)
    assert all(src.startswith("data:image/png;base64,") for src in pictures)
    assert len(pictures) == 3  # three kinds, three pictures
    look(page, "order_browser_icons")

    # Copied here, pasted after alfa in the other dashboard, chosen in the side bar.
    tool(page, "content_copy", '[data-testid="stSidebar"]')
    page.locator(".st-key-dashboardideditor").get_by_role("combobox").click()
    page.keyboard.type("Destino")
    page.get_by_role("option", name=f"G - Destino (#{target})", exact=True).click()
    settle(page)
    page.get_by_role("heading", name=re.compile("Editing G - Destino")).wait_for()
    tick(page, "alfa")
    tool(page, "content_paste", '[data-testid="stSidebar"]')
    no_error(page)
    pasted = ["alfa", "painel", "dentro1", "dentro2", "beta", "gama"]
    assert stored(store, target) == in_order(pasted, **renamed)
    assert stored(store, source) == in_order(names, **renamed)
    look(page, "order_pasted")

    # Two deleted at once: the pasted container's children are let go, the gaps stay; the
    # original container keeps its own.
    tick(page, "painel", "gama")
    tool(page, "delete")
    no_error(page)
    assert stored(store, target) == [
        ("alfa", 1, 0, None, None),
        ("dentro1", 3, 0, None, None),
        ("dentro2", 4, 0, None, None),
        ("beta", 5, 0, None, None),
    ]
    assert stored(store, source) == in_order(names, **renamed)
    look(page, "order_after_bulk_delete")
