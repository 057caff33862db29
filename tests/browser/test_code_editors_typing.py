"""Every code editor beside a save button, in Chromium, as fast as a user types: Ctrl+S pressed
at once inside the editor, the save button pressed 50 ms after the last key, and an edit
dismissed with its dialog. What is stored is each time what the editor showed.

One row per editor page; the task and package editors have journeys of their own."""

import json
import re
import shutil
from collections.abc import Callable
from dataclasses import dataclass

import pytest
from harness import REPO, WEB, AppProcess, Database, enciphered, plain, signed_user

from browser import browsing as ui

pytestmark = pytest.mark.browser

FORM_APP = REPO / "tests" / "widget_form" / "apps" / "browser_form.py"
TABLES = ("report_savepoints", "report_datasource", "report", "triggers_savepoints", "triggers")


@pytest.fixture(scope="module")
def servers(installation, tmp_path_factory):
    """The application and the widget form's page, served from a home of their own, so that
    the files saved here stay here."""
    home = tmp_path_factory.mktemp("typing_home")
    shutil.copytree(installation.home / ".streamlit", home / ".streamlit")
    (home / "static" / "css").mkdir(parents=True)
    with (
        AppProcess(WEB, home, home / "app.log") as app,
        AppProcess(FORM_APP, home, home / "form.log") as form,
    ):
        yield {"app": app.base, "form": form.base, "home": home}


@dataclass
class Place:
    """Where one editor lives and how its text is stored."""

    name: str
    open: Callable  # (page, servers, ids) -> None, leaves the editor on screen
    stored: Callable  # (db, servers, ids) -> the stored text
    save: str = "Save (Ctrl+S)"  # the save button's label
    editor: int = 0  # the editor's place among the editors of its dialog, or of the page
    in_dialog: bool = True
    shortcut: bool = True  # the save button names Ctrl+S
    dismissable: bool = True  # a dialog, closed without saving by its "Close"
    append: bool = False  # a file the server needs: typed at its end, not replaced


# -- opening the pages ---------------------------------------------------------------------------


def open_report(page, servers, ids):
    ui.open_row_editor(page, f"{servers['app']}/reports", "vendas")
    ui.dialog(page).get_by_text("Report Body").click()
    ui.settle(page)


def open_trigger(page, servers, ids):
    ui.open_row_editor(page, f"{servers['app']}/triggers", "registra")


def open_widget_form(kind):
    def open(page, servers, ids):
        page.goto(f"{servers['form']}/?dashboard={ids['dashboard']}&mode=UPDATE&id={ids[kind]}")
        ui.settle(page, 600)

    return open


def open_code_dialog(page, servers, ids):
    page.goto(f"{servers['form']}/?dashboard={ids['dashboard']}&code={ids['sql']}")
    page.frame_locator(ui.GRID).last.locator(".ag-row-selected").wait_for()
    ui.settle(page)
    page.get_by_role("button", name="Código").click()
    ui.settle(page)
    ui.dialog(page).get_by_text("SQL code").wait_for()


def open_settings(section):
    def open(page, servers, ids):
        page.goto(f"{servers['app']}/settings")
        ui.settle(page)
        page.locator('[data-testid="stButtonGroup"]').get_by_text(section, exact=True).click()
        ui.settle(page)

    return open


# -- reading what was stored ---------------------------------------------------------------------


def report_column(column):
    return lambda db, servers, ids: plain(
        db.value(f"select {column} from report where id = %s", ids["report"])
    )


def widget_code(kind, member):
    return lambda db, servers, ids: json.loads(
        db.value("select widgetcode from dashboard_widget where id = %s", ids[kind])
    )[member]


def trigger_code(db, servers, ids):
    return plain(db.value("select tmptriggercode from triggers where id = %s", ids["trigger"]))


def file(*parts):
    def read(db, servers, ids):
        path = servers["home"].joinpath(*parts)
        return path.read_text(encoding="utf-8") if path.exists() else ""

    return read


def form_editor(kind, member):
    """The widget form's editor of a widget of this kind; the form is no dialog."""
    return Place(
        f"widget form {kind}",
        open_widget_form(kind),
        widget_code(kind, member),
        in_dialog=False,
        dismissable=False,
    )


def setting_file(section, save, *parts, append=False):
    """A file of the configuration page; its save buttons do not name the shortcut."""
    return Place(
        section,
        open_settings(section),
        file(*parts),
        save,
        editor=1 if section == "Estilo CSS" else 0,
        in_dialog=False,
        shortcut=False,
        dismissable=False,
        append=append,
    )


PLACES = [
    Place("report header", open_report, report_column("tmppageheader")),
    Place("report body", open_report, report_column("tmpbodyhtml"), editor=1),
    Place("trigger code", open_trigger, trigger_code),
    form_editor("sql", "sql"),
    form_editor("python", "code"),
    Place("widget code dialog", open_code_dialog, widget_code("sql", "sql")),
    setting_file("Config.toml", "Salvar Config.toml", ".streamlit", "config.toml", append=True),
    setting_file("Secrets.toml", "Salvar Secrets.toml", ".streamlit", "secrets.toml", append=True),
    setting_file("Estilo CSS", "Salvar estilo CSS", "static", "css", "style.css"),
]


@pytest.fixture
def stored_things(installation, clean_tables):
    clean_tables(*TABLES)
    db = Database(installation)
    ids = {
        "report": db.insert(
            "report",
            name="vendas",
            title="Vendas",
            pageorientation="portrait",
            tmppageheader=enciphered("cabeçalho 0"),
            tmpbodyhtml=enciphered("corpo 0"),
        ),
        "trigger": db.insert(
            "triggers",
            connectionname="postgresql",
            tablename="report",
            triggername="registra",
            active=False,
            triggercode=enciphered("pass"),
        ),
        "dashboard": db.insert("dashboard", name="Painel"),
    }
    for n, (kind, code) in enumerate(
        [("sql", {"pdatabase": "postgresql", "sql": "select 0"}), ("python", {"code": "x = 0"})], 1
    ):
        ids[kind] = db.insert(
            "dashboard_widget",
            dashboard_id=ids["dashboard"],
            name=f"w_{n}",
            type=kind,
            sequence=n,
            indent=0,
            widgetcode=json.dumps(code),
        )
    yield db, ids
    db.run("delete from dashboard where id = %s", ids["dashboard"])


def editor_frame(page, place):
    where = ui.dialog(page) if place.in_dialog else page
    return where.frame_locator(ui.ACE).nth(place.editor)


def shown(page, place) -> str:
    return editor_frame(page, place).locator("#ace-editor").evaluate("e => e.env.editor.getValue()")


def type_in(page, place, text):
    where = ui.dialog(page) if place.in_dialog else page
    ui.retype(page, text, place.editor, within=where, at_end=place.append)


@pytest.mark.parametrize("place", PLACES, ids=lambda place: place.name)
def test_what_the_editor_shows_is_stored_however_fast(
    place, servers, stored_things, installation, page
):
    db, ids = stored_things
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    ui.log_in(page, servers["app"], "raiz", "segredo")
    comment = "# " if place.append else ""
    before = place.stored(db, servers, ids)
    place.open(page, servers, ids)
    save = (ui.dialog(page) if place.in_dialog else page).get_by_role(
        "button", name=re.compile(re.escape(place.save))
    )

    # Ctrl+S at once, inside the editor: stored where the save button names the shortcut;
    # elsewhere nothing is stored, and the text stays in the editor.
    type_in(page, place, comment + "primeiro 1")
    page.keyboard.press("Control+s")
    ui.settle(page)
    typed = shown(page, place)
    assert place.stored(db, servers, ids) == (typed if place.shortcut else before)

    # The save button 50 ms after the last key.
    type_in(page, place, comment + "segundo 2")
    page.wait_for_timeout(50)
    typed = shown(page, place)
    save.click()
    ui.settle(page)
    assert place.stored(db, servers, ids) == typed
    ui.screenshot(page, "typing_" + place.name.replace(" ", "_"))

    # Typed, closed without saving, opened again: the stored text is shown and saved.
    if place.dismissable:
        kept = typed
        type_in(page, place, comment + "descartado 3")
        page.wait_for_timeout(600)
        ui.dialog(page).get_by_role("button", name=re.compile("Close$")).first.click()
        ui.settle(page)
        place.open(page, servers, ids)
        assert shown(page, place) == kept
        save.click()
        ui.settle(page)
        assert place.stored(db, servers, ids) == kept
