"""Every input beside a save button, in Chromium, as fast as a user types: Ctrl+S pressed at once
where the typing was, the save button pressed 50 ms after the last key, and an edit dismissed with
its dialog. What is stored is each time what the screen showed when the key went down.

One table for the code editors (one row per editor page; the task and package editors have
journeys of their own), one for the other kinds of input (text field, number, rich text), and the
presses whose object can change under them: a Delete held for an editor while the selection
changes, a shortcut before its button is drawn, the shortcut on pages with nothing to save and
beside names a user gave that mention it; keys typed on right after Ctrl+S, which reach their
input in order; a save as the page is left, in another view of its dialog, or as its dialog
closes; and a press made in one record's dialog as the user goes on to another record."""

import hashlib
import json
import os
import re
import shutil
import signal
import threading
import time
from collections.abc import Callable
from contextlib import contextmanager, nullcontext
from dataclasses import dataclass

import pytest
from harness import (
    REPO,
    SIGNED_USERS,
    WEB,
    AppProcess,
    Database,
    enciphered,
    new_context,
    plain,
    signed_user,
)

from browser import browsing as ui

pytestmark = pytest.mark.browser

FORM_APP = REPO / "tests" / "widget_form" / "apps" / "browser_form.py"
TABLES = (
    "report_savepoints",
    "report_datasource",
    "report",
    "triggers_savepoints",
    "triggers",
    "tasks_savepoints",
    "tasks_security",
    "tasks_schedule",
    "tasks",
)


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
        yield {"app": app.base, "form": form.base, "home": home, "app_process": app.process}


# The super-administrator whose sign-in the rows share; a login of its own, so that a row that
# makes and removes "raiz" (as the sign-in's own rows do) leaves it alone.
ADMIN = "raiz.digita"


@pytest.fixture(scope="module")
def admin_cookies(installation, servers, browser):
    """Gives the cookies of a browser signed in as `ADMIN`: signed in once for the module, and
    again only when that login has ended (a test of another module on this worker may remove
    accounts). The account stays for the module and goes with it."""
    db = Database(installation)
    cookies = []

    def live() -> bool:
        token = next((c["value"] for c in cookies if c["name"] == "qorva_login"), None)
        return token is not None and bool(
            db.rows(
                "select 1 from users_logins l join users u on u.id = l.users_id "
                "where l.token_digest = %s and l.expires_at > now() and u.login = %s "
                "and u.active",
                hashlib.sha256(token.encode()).hexdigest(),
                ADMIN,
            )
        )

    def signed() -> list:
        if not live():
            user = signed_user(installation, ADMIN, "superadmin", "Raiz", password="segredo")
            SIGNED_USERS.remove((installation, user["id"]))  # not the test's: the module's
            context = new_context(browser)
            try:
                ui.log_in(context.new_page(), servers["app"], ADMIN, "segredo")
                cookies[:] = context.cookies()
            finally:
                context.close()
        return cookies

    yield signed
    db.remove_accounts("login = %s", (ADMIN,))


@pytest.fixture
def signed_in(page, admin_cookies):
    """`page` opens signed in as `ADMIN`, as a browser that signed in before: for the rows whose
    object is not the sign-in, each of which would otherwise hash a password, draw the login
    form and the welcome."""
    page.context.add_cookies(admin_cookies())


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


def open_code_dialog(page, servers, ids, over_the_form=False):
    """The widget's code dialog; over its form, the page beneath has a button that names
    Ctrl+S too, and the shortcut is the open dialog's."""
    form = f"&mode=UPDATE&id={ids['sql']}" if over_the_form else ""
    page.goto(f"{servers['form']}/?dashboard={ids['dashboard']}&code={ids['sql']}{form}")
    page.frame_locator(ui.GRID).last.locator(".ag-row-selected").wait_for()
    ui.settle(page)
    page.get_by_role("button", name="Código").click()
    ui.settle(page)
    ui.dialog(page).get_by_text("SQL code").wait_for()


def open_editor_code_dialog(page, servers, ids):
    """The code dialog of the SQL widget, opened in the dashboard editor by its edit-code
    button."""
    page.goto(f"{servers['app']}/widget_studio?id={ids['dashboard']}")
    ui.settle(page)
    ui.choose(page, "w_1")
    ui.press(page, page.locator("button:visible").filter(has_text=re.compile("^edit$")).first)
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
    Place(
        "report query sql",
        lambda page, servers, ids: open_queries(page, servers, ids),
        lambda db, servers, ids: plain(
            db.value("select tmpsqlquery from report_datasource where id = %s", ids["qa"])
        ),
    ),
    Place("trigger code", open_trigger, trigger_code),
    form_editor("sql", "sql"),
    form_editor("python", "code"),
    Place("widget code dialog", open_code_dialog, widget_code("sql", "sql")),
    Place("dashboard editor code dialog", open_editor_code_dialog, widget_code("sql", "sql")),
    Place(
        "widget code dialog over its form",
        lambda page, servers, ids: open_code_dialog(page, servers, ids, over_the_form=True),
        widget_code("sql", "sql"),
    ),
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
        "task": db.insert(
            "tasks", name="soma", title="Soma", command=enciphered("return 0"), parameters="a=1"
        ),
        "blank": db.insert(
            "report", name="em branco", title="Em branco", pageorientation="portrait"
        ),
    }
    for name in ("qa", "qb"):
        ids[name] = db.insert(
            "report_datasource",
            reportid=ids["report"],
            name=name,
            connection="postgresql",
            sqlquery=enciphered(f"select '{name}'"),
        )
    for n, (kind, code) in enumerate(
        [
            ("sql", {"pdatabase": "postgresql", "sql": "select 0"}),
            ("python", {"code": "x = 0"}),
            ("text_input", {"label": '"antes"'}),
        ],
        1,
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
    ids["group"] = db.insert("usersgroups", name="grupo a")
    yield db, ids
    db.run("delete from dashboard where id = %s", ids["dashboard"])
    db.run("delete from usersgroups where id = %s or name like 'reinicio%%'", ids["group"])


def editor_frame(page, place):
    where = ui.dialog(page) if place.in_dialog else page
    return where.frame_locator(ui.ACE).nth(place.editor)


def shown(page, place) -> str:
    return editor_frame(page, place).locator("#ace-editor").evaluate("e => e.env.editor.getValue()")


def type_in(page, place, text):
    where = ui.dialog(page) if place.in_dialog else page
    ui.retype(page, text, place.editor, within=where, at_end=place.append)


def comes_to(page, read, expected, timeout: float = 30) -> None:
    """Waits until `read()` gives `expected` (what a press stored, what an input shows), then for
    the page to be idle, and checks it again: a run asked for meanwhile that changed it fails, as
    after a pause. Waiting for the thing itself, and not a pause that grows with the machine's
    load, costs only as long as the run takes."""
    deadline = time.monotonic() + timeout
    while read() != expected and time.monotonic() < deadline:
        page.wait_for_timeout(50)
    ui.wait_idle(page)
    assert read() == expected


@pytest.mark.parametrize("place", PLACES, ids=lambda place: place.name)
def test_what_the_editor_shows_is_stored_however_fast(
    place, servers, stored_things, signed_in, page
):
    db, ids = stored_things
    comment = "# " if place.append else ""
    before = place.stored(db, servers, ids)
    place.open(page, servers, ids)
    save = (ui.dialog(page) if place.in_dialog else page).get_by_role(
        "button", name=re.compile(re.escape(place.save))
    )

    # Ctrl+S at once, inside the editor: stored where the save button names the shortcut;
    # elsewhere nothing is stored, and the text stays in the editor.
    type_in(page, place, comment + "primeiro 1")
    typed = shown(page, place)
    page.keyboard.press("Control+s")
    if not place.shortcut:
        # Where no button names the key, the press waits for one that the editor's text might
        # bring only until the page has settled without it; the key typed on is then typed,
        # well before the longest wait (2 s) is over.
        pressed = time.monotonic()
        page.keyboard.type("9")
        ui.wait_idle(page)
        while shown(page, place) != typed + "9" and time.monotonic() - pressed < 4:
            page.wait_for_timeout(50)  # on a loaded machine the page settles later
        assert shown(page, place) == typed + "9"
        if ui.slowness() == 1:  # on a machine at rest, before the longest wait was over
            assert time.monotonic() - pressed < 2
    if place.shortcut:
        comes_to(page, lambda: place.stored(db, servers, ids), typed)
    else:
        ui.settle(page)
        assert place.stored(db, servers, ids) == before

    # The save button 50 ms after the last key.
    type_in(page, place, comment + "segundo 2")
    page.wait_for_timeout(50)
    typed = shown(page, place)
    save.click()
    comes_to(page, lambda: place.stored(db, servers, ids), typed)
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
        comes_to(page, lambda: place.stored(db, servers, ids), kept)


# -- the other kinds of input --------------------------------------------------------------------


@dataclass
class Input:
    """A text field, number or rich-text editor beside a save button that names Ctrl+S."""

    name: str
    open: Callable  # (page, servers, ids) -> None, leaves the input on screen
    find: Callable  # (page) -> the input's locator
    stored: Callable  # (db, servers, ids) -> what is stored, as the screen shows it
    typed: tuple = ("primeiro 1", "segundo 2", "terceiro 3")
    save: str = "Save (Ctrl+S)"
    rich: bool = False  # a rich-text editor: its HTML is what it shows
    then: str = ""  # a key pressed after the typing, before Ctrl+S


def open_task(page, servers, ids):
    ui.open_row_editor(page, f"{servers['app']}/tasks", "soma")


def open_properties(page, servers, ids):
    """The widget form with its own properties (sequence, indent) unfolded."""
    open_widget_form("text_input")(page, servers, ids)
    page.get_by_text("Qorva Properties").click()
    ui.settle(page)


def open_queries(page, servers, ids):
    """The report's query view, query "qa" chosen in its grid."""
    ui.open_row_editor(page, f"{servers['app']}/reports", "vendas")
    ui.choose(page, "qa", grid=1)


def open_html(page, servers, ids):
    """The report's body view, both texts in rich-text mode."""
    open_report(page, servers, ids)
    for n in range(2):
        ui.dialog(page).get_by_text("Html", exact=True).nth(n).click()
        ui.settle(page)
    ui.dialog(page).frame_locator(QUILL).nth(1).locator(".ql-editor").wait_for()


QUILL = 'iframe[title="streamlit_quill.streamlit_quill"]'


def quill(n):
    return lambda page: ui.dialog(page).frame_locator(QUILL).nth(n).locator(".ql-editor")


def column(table, name, key):
    return lambda db, servers, ids: db.value(f"select {name} from {table} where id = %s", ids[key])


def field(label, in_dialog=True):
    return lambda page: (ui.dialog(page) if in_dialog else page).get_by_label(label, exact=True)


def widget_number(name):
    return lambda db, servers, ids: str(
        column("dashboard_widget", name, "text_input")(db, servers, ids)
    )


def keyed(name, tag="input"):
    return lambda page: ui.dialog(page).locator(f'[class*="st-key-{name}"] {tag}')


INPUTS = [
    Input(
        "task parameters", open_task, field("Parameters"), column("tasks", "tmpparameters", "task")
    ),
    Input(
        "widget form label",
        open_widget_form("text_input"),
        field("Label (str)", in_dialog=False),
        widget_code("text_input", "label"),
        typed=('"primeiro 1"', '"segundo 2"', '"terceiro 3"'),
    ),
    Input(
        "task parameters, Enter",
        open_task,
        field("Parameters"),
        column("tasks", "tmpparameters", "task"),
        then="Enter",
    ),
    Input(
        "widget form sequence",
        open_properties,
        field("Sequence", in_dialog=False),
        widget_number("sequence"),
        typed=("41", "52", "63"),
    ),
    Input(
        "widget form sequence, Enter",
        open_properties,
        field("Sequence", in_dialog=False),
        widget_number("sequence"),
        typed=("41", "52", "63"),
        then="Enter",
    ),
    Input(
        "widget form ident, a comma",
        open_properties,
        field("Ident", in_dialog=False),
        widget_number("indent"),
        typed=("4,5", "8", "1,0"),
    ),
    Input(
        "report query name",
        open_queries,
        keyed("sqleryname", "input"),
        column("report_datasource", "name", "qa"),
    ),
    Input(
        "report query parameters",
        open_queries,
        keyed("parameters", "textarea"),
        lambda db, servers, ids: plain(
            column("report_datasource", "tmpparameters", "qa")(db, servers, ids)
        ),
    ),
    Input("report html header", open_html, quill(0), report_column("tmppageheader"), rich=True),
    Input("report html body", open_html, quill(1), report_column("tmpbodyhtml"), rich=True),
]


def shown_in(locator, rich):
    return locator.evaluate("e => e.innerHTML") if rich else locator.input_value()


def type_into(page, locator, text):
    locator.click()
    page.keyboard.press("Control+A")
    page.keyboard.type(text, delay=5)


@pytest.mark.parametrize("input", INPUTS, ids=lambda input: input.name)
def test_what_each_input_shows_is_stored_however_fast(
    input, servers, stored_things, signed_in, page
):
    db, ids = stored_things
    input.open(page, servers, ids)
    where = input.find(page).first
    save = page.get_by_role("button", name=re.compile(re.escape(input.save))).last

    # Ctrl+S at once, the focus still in the input.
    type_into(page, where, input.typed[0])
    if input.then:
        page.keyboard.press(input.then)
    typed = shown_in(where, input.rich)
    page.keyboard.press("Control+s")
    comes_to(page, lambda: input.stored(db, servers, ids), typed)

    # The save button 50 ms after the last key.
    type_into(page, where, input.typed[1])
    page.wait_for_timeout(50)
    typed = shown_in(where, input.rich)
    save.click()
    comes_to(page, lambda: input.stored(db, servers, ids), typed)

    # Ctrl+S twice at once: one save of what is shown, and the page still works.
    type_into(page, where, input.typed[2])
    typed = shown_in(where, input.rich)
    page.keyboard.press("Control+s")
    page.keyboard.press("Control+s")
    comes_to(page, lambda: input.stored(db, servers, ids), typed)
    assert page.locator('[data-testid="stException"]').count() == 0
    ui.screenshot(page, "typing_" + re.sub(r"\W+", "_", input.name))


# -- presses whose object can change under them --------------------------------------------------


def query_names(db, ids):
    return [
        row["name"]
        for row in db.rows(
            "select name from report_datasource where reportid = %s order by id", ids["report"]
        )
    ]


def test_a_held_delete_deletes_what_was_chosen_when_pressed(
    servers, stored_things, signed_in, page
):
    db, ids = stored_things
    open_queries(page, servers, ids)
    # Typed, so the press is held until the editor reports; meanwhile another query is ticked.
    ui.retype(page, "select 'mudou'")
    ui.dialog(page).get_by_role("button", name=re.compile("Delete$")).click()
    ui.grid_rows(page, 1).filter(has_text="qb").locator(".ag-selection-checkbox").click()
    comes_to(page, lambda: query_names(db, ids), ["qb"])


def test_ctrl_s_typed_into_a_first_body_waits_for_its_save_button(
    servers, stored_things, signed_in, page
):
    db, ids = stored_things
    ui.open_row_editor(page, f"{servers['app']}/reports", "em branco")
    ui.dialog(page).get_by_text("Report Body").click()
    ui.settle(page)
    save = ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)"))
    assert save.count() == 0  # drawn once the body has a text
    ui.retype(page, "primeiro corpo", 1)
    page.keyboard.press("Control+s")
    stored = lambda: plain(db.value("select tmpbodyhtml from report where id = %s", ids["blank"]))  # noqa: E731
    comes_to(page, stored, "primeiro corpo")


def key_left_to_the_browser(page) -> bool:
    """Presses Ctrl+S where the focus is; whether the key went on to the browser's own use (a
    key the page takes is stopped before it reaches the watch, or reaches it cancelled)."""
    page.evaluate(
        "() => { window.__ctrlS = null; if (window.__ctrlSWatched) return; window.__ctrlSWatched = true;"
        " window.addEventListener('keydown', e => {"
        "   if (e.key.toLowerCase() === 's') window.__ctrlS = !e.defaultPrevented; }); }"
    )
    page.keyboard.press("Control+s")
    page.wait_for_timeout(100)
    return page.evaluate("() => window.__ctrlS === true")


def test_ctrl_s_is_the_browsers_where_nothing_names_it(servers, stored_things, signed_in, page):
    db, ids = stored_things
    for address in ("welcome", "profile", "sessions"):
        page.goto(f"{servers['app']}/{address}")
        ui.settle(page)
        assert key_left_to_the_browser(page), address
    # Where a button names it, the shortcut is the page's; back on a page without one, in the
    # same tab, it is the browser's again.
    open_task(page, servers, ids)
    assert not key_left_to_the_browser(page)
    ui.settle(page)
    ui.dialog(page).get_by_role("button", name=re.compile("Close$")).click()
    ui.settle(page)
    page.get_by_role("link", name="Início").click()
    ui.settle(page)
    assert key_left_to_the_browser(page)


@dataclass
class Named:
    """A page that shows things a user named after the shortcut, as buttons or as labels."""

    name: str
    give: Callable  # (db, ids) -> None: names the things
    open: Callable  # (page, servers, ids) -> None
    shows: Callable  # (page) -> one of the names, where the page shows it
    field: Callable | None = None  # (page) -> a field beside the page's shortcut button
    stored: Callable | None = None  # (db, ids) -> what the field's save stored


def name_things(table, key, **names):
    def give(db, ids):
        columns = ", ".join(f"{column} = %s" for column in names)
        db.run(f"update {table} set {columns} where id = %s", *names.values(), ids[key])

    return give


def both(*gives):
    return lambda db, ids: [give(db, ids) for give in gives]


NAMED = [
    # No shortcut button here: the key is the browser's, and the dashboard is not opened.
    Named(
        "home page, a dashboard's button and its group's heading",
        name_things("dashboard", "dashboard", name="Painel (Ctrl+S)", groupname="Grupo (Ctrl+S)"),
        lambda page, servers, ids: page.goto(f"{servers['app']}/welcome"),
        lambda page: page.get_by_role("button", name=re.compile(re.escape("Painel (Ctrl+S)"))),
    ),
    # The dialog's own Save is pressed, with what its field shows.
    Named(
        "task dialog, the task's name and title",
        name_things("tasks", "task", name="soma (Ctrl+S)", title="Soma (Ctrl+S)"),
        lambda page, servers, ids: ui.open_row_editor(
            page, f"{servers['app']}/tasks", "soma (Ctrl+S)"
        ),
        lambda page: ui.dialog(page).get_by_text("Soma (Ctrl+S)"),
        field("Parameters"),
        lambda db, ids: db.value("select tmpparameters from tasks where id = %s", ids["task"]),
    ),
    Named(
        "report query view, the report's and the query's names",
        both(
            name_things("report", "report", name="vendas (Ctrl+S)", title="Vendas (Ctrl+S)"),
            name_things("report_datasource", "qa", name="qa (Ctrl+S)"),
        ),
        lambda page, servers, ids: (
            ui.open_row_editor(page, f"{servers['app']}/reports", "vendas (Ctrl+S)"),
            ui.choose(page, "qa (Ctrl+S)", grid=1),
        ),
        lambda page: page.frame_locator(ui.GRID).nth(1).get_by_text("qa (Ctrl+S)"),
        keyed("parameters", "textarea"),
        lambda db, ids: plain(
            db.value("select tmpparameters from report_datasource where id = %s", ids["qa"])
        ),
    ),
]


@pytest.mark.parametrize("named", NAMED, ids=lambda named: named.name)
def test_ctrl_s_presses_no_button_named_by_a_user(
    named, servers, stored_things, installation, page
):
    """Names that mention the shortcut neither make a button the shortcut's nor take the key
    from the browser: where the page has no shortcut button Ctrl+S is the browser's and presses
    nothing; where it has one, it presses that one."""
    db, ids = stored_things
    named.give(db, ids)
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    ui.log_in(page, servers["app"], "raiz", "segredo")
    named.open(page, servers, ids)
    ui.settle(page)
    named.shows(page).first.wait_for()
    if named.field:
        type_into(page, named.field(page).first, "b=2")
    address = page.url
    left = key_left_to_the_browser(page)
    ui.settle(page)
    assert page.url == address
    assert page.locator('[data-testid="stException"]').count() == 0
    if named.field is None:
        assert left
    else:
        assert not left
        assert named.stored(db, ids) == "b=2"


def test_a_hurried_user_saves_every_field_of_a_dialog_at_once(
    servers, stored_things, signed_in, page
):
    """A text field and the code editor typed one after the other, then Save pressed with no
    pause, then Ctrl+S twice in a row: each time both are stored as shown."""
    db, ids = stored_things
    open_task(page, servers, ids)
    parameters = ui.dialog(page).get_by_label("Parameters", exact=True)
    code = ui.dialog(page).frame_locator(ui.ACE).first.locator("#ace-editor")
    save = ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)"))

    def stored():
        row = db.rows("select tmpparameters, tmpcommand from tasks where id = %s", ids["task"])[0]
        return row["tmpparameters"], plain(row["tmpcommand"])

    def shown():
        return parameters.input_value(), code.evaluate("e => e.env.editor.getValue()")

    type_into(page, parameters, "b=2")
    ui.retype(page, "return b")
    save.click()
    comes_to(page, lambda: (stored(), shown()), (("b=2", "return b"),) * 2)

    ui.retype(page, "return c")
    type_into(page, parameters, "c=3")
    page.keyboard.press("Control+s")
    page.keyboard.press("Control+s")
    comes_to(page, lambda: (stored(), shown()), (("c=3", "return c"),) * 2)


# -- typing on through a press -------------------------------------------------------------------


def ace_text(page):
    return ui.dialog(page).frame_locator(ui.ACE).first.locator("#ace-editor")


@dataclass
class Typing:
    """An input typed in, saved by Ctrl+S, and typed in again at once."""

    name: str
    open: Callable  # (page, servers, ids) -> None
    begin: Callable  # (page, text) -> None: replaces the input's text, typing
    shown: Callable  # (page) -> what the input shows
    stored: Callable  # (db, servers, ids) -> what was saved


TYPINGS = [
    Typing(
        "text field",
        open_task,
        lambda page, text: type_into(page, field("Parameters")(page), text),
        lambda page: field("Parameters")(page).input_value(),
        column("tasks", "tmpparameters", "task"),
    ),
    Typing(
        "code editor",
        open_task,
        lambda page, text: ui.retype(page, text),
        lambda page: ace_text(page).evaluate("e => e.env.editor.getValue()"),
        lambda db, servers, ids: plain(column("tasks", "tmpcommand", "task")(db, servers, ids)),
    ),
    Typing(
        "rich text",
        open_html,
        lambda page, text: type_into(page, quill(1)(page), text),
        lambda page: quill(1)(page).evaluate("e => e.innerText").strip(),
        lambda db, servers, ids: re.sub(
            "<[^>]+>", "", report_column("tmpbodyhtml")(db, servers, ids)
        ),
    ),
]


@pytest.mark.parametrize("stalled", [False, True], ids=["server at rest", "server stalled"])
@pytest.mark.parametrize("typing", TYPINGS, ids=lambda typing: typing.name)
def test_keys_typed_on_after_ctrl_s_reach_the_input(
    typing, stalled, servers, stored_things, signed_in, page
):
    """A typist who carries on right after Ctrl+S loses no key: the save stores what the input
    showed when Ctrl+S went down, and the input ends with every key typed, in order, however
    late the server begins the run the press asked for."""
    db, ids = stored_things
    typing.open(page, servers, ids)
    typing.begin(page, "antes")
    typed = typing.shown(page)
    with a_stalled_server(servers["app_process"]) if stalled else nullcontext():
        page.keyboard.press("Control+s")
        page.keyboard.type(" e depois", delay=5)
    assert typed == "antes"
    both = lambda: (typing.stored(db, servers, ids), typing.shown(page))  # noqa: E731
    comes_to(page, both, ("antes", "antes e depois"))
    # And again, with the keys of the first save's tail still settling.
    page.keyboard.press("Control+s")
    page.keyboard.type("!", delay=5)
    comes_to(page, both, ("antes e depois", "antes e depois!"))
    # Ctrl+S again among the keys typed on: it saves in its turn, with the keys before it.
    with a_stalled_server(servers["app_process"]) if stalled else nullcontext():
        page.keyboard.press("Control+s")
        page.keyboard.type("ab", delay=5)
        page.keyboard.press("Control+s")
        page.keyboard.type("c", delay=5)
    comes_to(page, both, ("antes e depois!ab", "antes e depois!abc"))


def test_a_hurried_user_holds_ctrl_s_and_double_clicks_save(
    servers, stored_things, signed_in, page
):
    """Ctrl+S held down (the key repeats) over a text with markup, typing on at once, then Save
    clicked twice over a code editor's unreported text: each stores what was shown, as typed."""
    db, ids = stored_things
    open_task(page, servers, ids)
    parameters = field("Parameters")(page)
    save = ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)"))
    stored = column("tasks", "tmpparameters", "task")

    marked = '<b>x</b> & "y" <script>z</script>'
    type_into(page, parameters, marked)
    page.keyboard.down("Control")
    for _ in range(5):
        page.keyboard.down("s")
    page.keyboard.up("s")
    page.keyboard.up("Control")
    page.keyboard.type(" <i>", delay=5)
    comes_to(
        page,
        lambda: (stored(db, servers, ids), parameters.input_value()),
        (marked, marked + " <i>"),
    )

    ui.retype(page, "return '<b>'")
    save.dblclick()
    code = column("tasks", "tmpcommand", "task")
    comes_to(page, lambda: plain(code(db, servers, ids)), "return '<b>'")
    assert stored(db, servers, ids) == marked + " <i>"
    assert page.locator('[data-testid="stException"]').count() == 0


# -- leaving the page with a press held ----------------------------------------------------------


def menu_link(page, name):
    """Clicks the menu's link to a page, opening the administration group first where it is."""
    link = page.get_by_role("link", name=name)
    if not link.is_visible():
        page.get_by_role("button", name=re.compile("Administração")).click()
    link.click()


def open_task_from_the_menu(page, servers, ids):
    """The task dialog, the tasks page reached from the menu: its address is an entry of the
    tab's history, as a user's Back finds it."""
    page.goto(f"{servers['app']}/welcome")
    ui.settle(page)
    menu_link(page, "Tarefas")
    ui.settle(page)
    ui.choose(page, "soma")
    page.locator(ui.key("btn_edit")).click()
    ui.settle(page)


def back(page):
    page.go_back()
    return "welcome"


def back_twice(page):
    """Back twice in a row, as a hurried user does: the save is made before the page is left."""
    page.go_back()
    page.go_back()
    return "welcome"


def back_then_a_menu_link(page):
    """Back, and at once a page of the menu: the user goes where the last of the two leads."""
    page.go_back()
    menu_link(page, "Relatórios")
    return "reports"


def reload(page):
    """A reload, answered "stay" when the browser asks."""
    asked = []
    page.once("dialog", lambda dialog: (asked.append(dialog.type), dialog.dismiss()))
    page.evaluate("() => { setTimeout(() => location.reload(), 0); }")
    page.wait_for_timeout(300)
    assert asked == ["beforeunload"]
    return "tasks"


def save_over_code(page):
    ui.retype(page, "return 'antes de sair'")
    page.keyboard.press("Control+s")
    return column("tasks", "tmpcommand", "task"), "return 'antes de sair'"


def save_over_a_field(page):
    type_into(page, field("Parameters")(page), "saiu=1")
    ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)")).click()
    return column("tasks", "tmpparameters", "task"), "saiu=1"


@contextmanager
def a_stalled_server(process, seconds=3.0):
    """The application's server does nothing for a while, as on a loaded machine: the run a press
    asks for begins seconds after the press, well after a user has left the page."""
    os.kill(process.pid, signal.SIGSTOP)
    resume = threading.Timer(seconds, os.kill, (process.pid, signal.SIGCONT))
    resume.start()
    try:
        yield
    finally:
        resume.join()
        os.kill(process.pid, signal.SIGCONT)


@pytest.mark.parametrize(
    "leave",
    [back, back_twice, back_then_a_menu_link, reload],
    ids=lambda leave: leave.__name__,
)
@pytest.mark.parametrize(
    "save",
    [
        pytest.param(save_over_code, id="Ctrl+S over unreported code"),
        pytest.param(save_over_a_field, id="Save clicked over a text field"),
    ],
)
def test_a_save_pressed_as_the_page_is_left_is_not_lost(
    save, leave, servers, stored_things, signed_in, page
):
    """A save, and at once the browser's Back (the page goes where Back leads once the save is
    made) or a reload (the browser asks first), while the server is too busy to begin the run the
    save asks for until seconds later."""
    db, ids = stored_things
    # The entry page before, as a sign-in leaves it in the tab's history: the second of two
    # Backs leaves the page's document.
    page.goto(servers["app"])
    page.get_by_role("heading", name=re.compile("^Olá")).wait_for()
    ui.settle(page)
    open_task_from_the_menu(page, servers, ids)
    with a_stalled_server(servers["app_process"]):
        stored, typed = save(page)
        where = leave(page)
    left = lambda: (plain(stored(db, servers, ids)), page.url.rstrip("/").endswith(where))  # noqa: E731
    comes_to(page, left, (typed, True))
    assert page.locator('[data-testid="stException"]').count() == 0


def test_ctrl_s_saves_in_each_view_of_a_dialog(servers, stored_things, signed_in, page):
    """The report dialog's two views, each with its own save: Ctrl+S at once after typing in
    one, the other view chosen at once, typed in and Ctrl+S again."""
    db, ids = stored_things
    open_queries(page, servers, ids)
    ui.retype(page, "select 'vista 1'")
    page.keyboard.press("Control+s")
    ui.dialog(page).get_by_text("Report Body").click()
    ui.dialog(page).frame_locator(ui.ACE).nth(1).locator(".ace_content").wait_for()
    ui.retype(page, "corpo 2", 1)
    page.keyboard.press("Control+s")
    ui.dialog(page).get_by_text("Parameters & Querys").click()
    query = column("report_datasource", "tmpsqlquery", "qa")
    both = lambda: (  # noqa: E731
        plain(query(db, servers, ids)),
        report_column("tmpbodyhtml")(db, servers, ids),
    )
    comes_to(page, both, ("select 'vista 1'", "corpo 2"))
    assert page.locator('[data-testid="stException"]').count() == 0


def presses_of_buttons_naming_the_shortcut(page):
    """Counts from now on the presses of the buttons that name Ctrl+S outside the open dialog."""
    page.evaluate(
        "() => { window.__pressedBeneath = 0; document.querySelectorAll('button').forEach(b => {"
        "  if (b.innerText.includes('Ctrl+S') && !b.closest('[data-testid=stDialog]'))"
        "    b.addEventListener('click', () => { window.__pressedBeneath += 1; }); }); }"
    )
    return lambda: page.evaluate("() => window.__pressedBeneath")


@pytest.mark.parametrize(
    "open",
    [
        pytest.param(open_task, id="task dialog"),
        pytest.param(
            lambda page, servers, ids: open_code_dialog(page, servers, ids, over_the_form=True),
            id="widget code dialog over its form",
        ),
    ],
)
def test_ctrl_s_while_its_dialog_closes_presses_nothing_else(
    open, servers, stored_things, signed_in, page
):
    """Close pressed over code the editor has not reported, and Ctrl+S at once: the presses go
    in their order, the dialog closes without saving, as Close asks, and the shortcut, made for
    the dialog's save, presses no other button (the widget form's beneath)."""
    db, ids = stored_things
    open(page, servers, ids)
    pressed_beneath = presses_of_buttons_naming_the_shortcut(page)
    stored = (
        column("tasks", "tmpcommand", "task")
        if open is open_task
        else lambda db, servers, ids: json.loads(
            db.value("select widgetcode from dashboard_widget where id = %s", ids["sql"])
        )["sql"]
    )
    before = stored(db, servers, ids)
    ui.retype(page, "return 'fechando'")
    ui.dialog(page).get_by_role("button", name=re.compile("Close$")).click()
    page.keyboard.press("Control+s")
    ui.settle(page, 800)
    assert ui.dialog(page).count() == 0
    assert stored(db, servers, ids) == before
    assert pressed_beneath() == 0
    assert page.locator('[data-testid="stException"]').count() == 0


def test_ctrl_s_presses_nothing_on_a_dashboard(servers, stored_things, signed_in, page):
    """A dashboard is its author's page: reached from the menu, in the same tab, Ctrl+S is the
    browser's there, even over a button of the dashboard whose label names it."""
    db, ids = stored_things
    db.run(
        "update dashboard set dashboardcode = %s where id = %s",
        "import streamlit as st\n"
        "if st.button('Marcar (Ctrl+S)'):\n"
        "    st.write('marcado pelo atalho')\n",
        ids["dashboard"],
    )
    page.goto(f"{servers['app']}/welcome")
    ui.settle(page)
    page.get_by_text("Painel", exact=True).click()
    ui.settle(page, 800)
    page.get_by_role("button", name="Marcar (Ctrl+S)").wait_for()
    assert key_left_to_the_browser(page)
    ui.settle(page)
    assert page.get_by_text("marcado pelo atalho").count() == 0


@pytest.mark.parametrize(
    "place",
    [p for p in PLACES if p.name in ("report body", "trigger code", "Estilo CSS", "Config.toml")],
    ids=lambda place: place.name,
)
def test_a_save_then_back_out_of_a_page_loaded_whole_asks_first(
    place, servers, stored_things, signed_in, page
):
    """Each editor's save clicked at once after typing, then Back to a page of another document,
    while the server is too busy to begin the run: the browser asks before leaving, and a user who
    stays has the save made."""
    db, ids = stored_things
    page.goto(f"{servers['app']}/welcome")
    ui.settle(page)
    place.open(page, servers, ids)  # loads the page whole
    comment = "# " if place.append else ""
    type_in(page, place, comment + "parado 7")
    typed = shown(page, place)
    save = (ui.dialog(page) if place.in_dialog else page).get_by_role(
        "button", name=re.compile(re.escape(place.save))
    )
    asked = []
    page.on("dialog", lambda dialog: (asked.append(dialog.type), dialog.dismiss()))
    with a_stalled_server(servers["app_process"]):
        save.click()
        page.evaluate("() => { setTimeout(() => history.back(), 0); }")
        page.wait_for_timeout(300)
    comes_to(page, lambda: place.stored(db, servers, ids), typed)
    assert asked == ["beforeunload"]
    assert "welcome" not in page.url
    assert page.locator('[data-testid="stException"]').count() == 0


@contextmanager
def a_restarted_server(installation, tmp_path, monkeypatch, page, before_the_restart, hung):
    """The application in a process of its own (`hung["process"]`); `before_the_restart(page,
    address)` runs against it, then the process is killed and another started on the same
    address, which the page reconnects to (a new session, that has drawn nothing)."""
    import harness

    home = tmp_path / "home"
    shutil.copytree(installation.home / ".streamlit", home / ".streamlit")
    first = AppProcess(WEB, home, tmp_path / "app.log")
    with first as app:
        hung["process"] = app.process
        before_the_restart(page, app.base)
        app.process.kill()  # a stopped process ends too
        app.process.wait()
    monkeypatch.setattr(harness, "free_port", lambda: first.port)
    with AppProcess(WEB, home, tmp_path / "again.log") as again:
        page.wait_for_timeout(3000)  # the page reconnects
        yield again


@dataclass
class Restarted:
    """A dialog that saves, as a row of the restart journeys: how to type in it and read it."""

    name: str
    open: Callable  # (page, servers, ids) -> None, leaves the dialog on screen
    type: Callable  # (page, text)
    shown: Callable  # (page) -> what the screen shows
    focus: Callable  # (page) -> None, the cursor put back where the user types
    stored: Callable  # (db, servers, ids) -> what is stored
    save: str = "Save (Ctrl+S)"
    closes: bool = False  # its save closes it: opened again for the next save
    presses: tuple = ("shortcut", "pointer")  # the ways its save is pressed
    records: str | None = None  # a fixture of the dialog's own records, added to `ids`


def restarted_input(name):
    input = next(i for i in INPUTS if i.name == name)
    # A rich-text editor shows and stores its text as a paragraph of HTML.
    text = (lambda html: re.sub(r"^<p>(.*)</p>$", r"\1", html or "")) if input.rich else None
    return Restarted(
        name,
        input.open,
        lambda page, typed: type_into(page, input.find(page).first, typed),
        lambda page: (text or str)(shown_in(input.find(page).first, input.rich)),
        lambda page: input.find(page).first.click(),
        (lambda db, servers, ids: text(input.stored(db, servers, ids)))
        if input.rich
        else input.stored,
        input.save,
    )


def restarted_place(name):
    place = next(p for p in PLACES if p.name == name)
    return Restarted(
        name,
        place.open,
        lambda page, text: type_in(page, place, text),
        lambda page: shown(page, place),
        lambda page: editor_frame(page, place).locator(".ace_content").first.click(),
        place.stored,
        place.save,
    )


def form_row(name, open, field, stored, save="save", records=None):
    """A form typed into in one text field (`field`, (page) -> its input), with no shortcut,
    closed by its save."""
    return Restarted(
        name,
        open,
        lambda page, typed: type_into(page, field(page), typed),
        lambda page: field(page).input_value(),
        lambda page: field(page).click(),
        stored,
        save,
        closes=True,
        presses=("pointer",),
        records=records,
    )


LIST_BUTTON = '[class~="st-key-_df_utils-library-crud_{}_btn_{}_"] button'


def restarted_form(
    name, button, stored, save, table="usersgroups", row=r"grupo a|reinicio \d", field="name"
):
    """The record form of a list page (the groups page's by default), opened by the list's
    `button` ("upd" with the `row` chosen, "new"); it has no shortcut, and its save closes it."""

    def open(page, servers, ids):
        page.goto(f"{servers['app']}/{'groups' if table == 'usersgroups' else table}")
        ui.settle(page)
        if button != "new":
            ui.choose(page, re.compile(row))
        ui.press(page, page.locator(LIST_BUTTON.format(table, button)))
        ui.settle(page)
        ui.dialog(page).get_by_text("Formulário").wait_for()

    return form_row(
        name, open, lambda page: ui.dialog(page).get_by_label(field, exact=True), stored, save
    )


def newest_group(db, servers, ids):
    return db.value("select name from usersgroups order by id desc limit 1")


RESTARTED = {
    "task": restarted_input("task parameters"),
    "trigger": restarted_place("trigger code"),
    "report body": restarted_place("report body"),
    "report query": restarted_input("report query name"),
    "dashboard editor code": restarted_place("dashboard editor code dialog"),
    "report html body": restarted_input("report html body"),
    "record form update": restarted_form(
        "record form update",
        "upd",
        lambda db, servers, ids: db.value(
            "select name from usersgroups where id = %s", ids["group"]
        ),
        "Salvar",
    ),
    "record form creation": restarted_form(
        "record form creation", "new", newest_group, "Confirmar"
    ),
    # The user's own account, on the users page.
    "record form of an account": restarted_form(
        "record form of an account",
        "upd",
        lambda db, servers, ids: db.value("select fullname from users where login = 'raiz'"),
        "Salvar",
        table="users",
        row=r"^\s*raiz(?!\.)",  # its login, not raiz.digita
        field="fullname",
    ),
}


@pytest.fixture
def field_records(stored_things, clean_tables):
    """A dynamic type "cores" and its field "cor", for the field form."""
    clean_tables("dynamictypes_security", "dynamictypes_fields", "dynamictypes")
    db, ids = stored_things
    ids["dyntype"] = db.insert("dynamictypes", name="cores", title="Cores")
    ids["dyntype field"] = db.insert(
        "dynamictypes_fields",
        dynamictypes_id=ids["dyntype"],
        name="cor",
        title="Cor",
        type="str",
        sequence=1,
        showinform=True,
        showinbrowser=True,
        formconfig="{}",
    )


def open_field_form(button):
    """The field form of the type's field "cor", opened by the fields list's `button`."""

    def open(page, servers, ids):
        page.goto(f"{servers['app']}/dyntypes")
        ui.settle(page)
        ui.choose(page, "cores")
        ui.choose(page, "cor", grid=1)
        ui.press(page, page.locator(ui.key(button)))
        ui.settle(page)
        ui.dialog(page).get_by_label("Title", exact=True).wait_for()

    return open


def field_form(name, button, stored):
    title = lambda page: ui.dialog(page).get_by_label("Title", exact=True)  # noqa: E731
    return form_row(name, open_field_form(button), title, stored, records="field_records")


def new_field_title(db, servers, ids):
    """The title of the type's newest field but "cor" (None: none was made)."""
    return db.value(
        "select title from dynamictypes_fields where dynamictypes_id = %s and id <> %s"
        " order by id desc limit 1",
        ids["dyntype"],
        ids["dyntype field"],
    )


RESTARTED |= {
    "dyntype field": field_form(
        "dyntype field",
        "btn_dyntype_field_edit",
        column("dynamictypes_fields", "title", "dyntype field"),
    ),
    "dyntype new field": field_form("dyntype new field", "btn_dyntype_field_add", new_field_title),
}


@pytest.fixture
def package_records(stored_things, clean_tables):
    """A package "Vendas" and its SQL object, for the objects form."""
    clean_tables("packages_objects", "packages")
    db, ids = stored_things
    ids["package"] = db.insert("packages", name="Vendas", version="1.0")
    ids["package object"] = db.insert(
        "packages_objects",
        packges_id=ids["package"],
        type="SQL",
        sequence=1,
        connectionname="antes",
        textofscript="select 0",
    )


def open_package_object(page, servers, ids):
    """The objects form of the package's SQL object, opened by the objects list's edit."""
    page.goto(f"{servers['app']}/packages")
    ui.settle(page)
    page.get_by_text("Package Generator").click()
    ui.settle(page)
    ui.choose(page, "Vendas")
    ui.choose(page, "SQL", grid=1)
    ui.press(page, page.get_by_role("button", name="edit").last)
    ui.settle(page)
    ui.dialog(page).get_by_label("Connection name", exact=True).wait_for()


def package_object_stored(db, servers, ids):
    """The object's connection name, as long as its script is as stored."""
    [row] = db.rows(
        "select connectionname, textofscript from packages_objects where id = %s",
        ids["package object"],
    )
    return row["connectionname"] if row["textofscript"] == "select 0" else row


def connection_name(page):
    return ui.dialog(page).get_by_label("Connection name", exact=True)


def package_script(page):
    frame = ui.dialog(page).frame_locator(ui.ACE).first
    return frame.locator("#ace-editor").evaluate("e => e.env.editor.getValue()")


RESTARTED |= {
    "package object": form_row(
        "package object",
        open_package_object,
        connection_name,
        package_object_stored,
        records="package_records",
    ),
    "package object script": Restarted(
        "package object script",
        open_package_object,
        lambda page, typed: ui.retype(page, typed),
        package_script,
        lambda page: ui.dialog(page).frame_locator(ui.ACE).first.locator(".ace_content").click(),
        column("packages_objects", "textofscript", "package object"),
        "save",
        closes=True,
        presses=("pointer",),
        records="package_records",
    ),
}


# The move dialog takes a number: each typed text stands for the sequence it moves "w_1" to.
MOVES = {"reinicio 1": "3", "reinicio 2": "2"}


def open_move_dialog(page, servers, ids):
    """The dashboard editor's "Move widget to sequence" for the SQL widget "w_1"."""
    page.goto(f"{servers['app']}/widget_studio?id={ids['dashboard']}")
    ui.settle(page)
    ui.choose(page, "w_1")
    ui.press(page, page.locator("button:visible").filter(has_text="format_list_numbered").first)
    ui.settle(page)
    new_sequence(page).wait_for()


def new_sequence(page):
    return ui.dialog(page).get_by_label("New sequence", exact=True)


def moved_to(db, servers, ids):
    """The typed text that stands for the sequence "w_1" has, or the sequence itself."""
    sequence = str(db.value("select sequence from dashboard_widget where id = %s", ids["sql"]))
    return {number: text for text, number in MOVES.items()}.get(sequence, sequence)


RESTARTED |= {
    "move widget to sequence": Restarted(
        "move widget to sequence",
        open_move_dialog,
        lambda page, typed: type_into(page, new_sequence(page), MOVES[typed]),
        lambda page: {n: t for t, n in MOVES.items()}.get(
            new_sequence(page).input_value(), new_sequence(page).input_value()
        ),
        lambda page: new_sequence(page).click(),
        moved_to,
        "save",
        closes=True,
        presses=("pointer",),
    ),
}


def press_save(page, dialog, press):
    """Ctrl+S from where the user typed (the focus is still there), or a click on the save."""
    if press == "shortcut":
        page.keyboard.press("Control+s")
    else:
        page.get_by_role("button", name=re.compile(re.escape(dialog.save))).last.click()


def saved_as_the_server_hangs(dialog, ids, hung, typed):
    """Before the restart: signed in, the dialog opened, `typed` typed and Save pressed at a
    server that hangs, and so never answers."""

    def act(page, address):
        ui.log_in(page, address, "raiz", "segredo")
        dialog.open(page, {"app": address}, ids)
        dialog.type(page, typed)
        os.kill(hung["process"].pid, signal.SIGSTOP)
        press_save(page, dialog, "pointer")
        page.wait_for_timeout(300)

    return act


@pytest.mark.parametrize(
    "name, press", [(name, press) for name in RESTARTED for press in RESTARTED[name].presses]
)
def test_a_save_waiting_as_the_server_restarts_is_made_once_it_is_back(
    name, press, stored_things, installation, page, tmp_path, monkeypatch, request
):
    """Save pressed while the server hangs, the server then killed and started again on its
    address: the text is still on screen in the dialog an earlier server drew, and the user's
    next save, by the shortcut or the pointer, stores it, with no word of a restart; the dialog
    stays open, its text in it, and goes on saving (a record form closes as its save does, and
    saves again once opened again)."""
    db, ids = stored_things
    dialog = RESTARTED[name]
    if dialog.records:
        request.getfixturevalue(dialog.records)
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    typed = "reinicio 1"
    hung = {}
    act = saved_as_the_server_hangs(dialog, ids, hung, typed)
    with a_restarted_server(installation, tmp_path, monkeypatch, page, act, hung) as again:
        assert dialog.shown(page) == typed
        if press == "shortcut":
            dialog.focus(page)
        if dialog.closes:
            ui.screenshot(page, f"restarted_{name.replace(' ', '_')}_before")
        press_save(page, dialog, press)
        comes_to(page, lambda: dialog.stored(db, {}, ids), typed)
        ui.screenshot(page, f"restarted_{name.replace(' ', '_')}_{press}")
        assert page.get_by_text("Nada foi salvo").count() == 0
        assert page.locator('[data-testid="stException"]').count() == 0
        if dialog.closes:  # closed by its save: opened again, it saves as ever
            comes_to(page, lambda: ui.dialog(page).count(), 0)
            dialog.open(page, {"app": again.base}, ids)
        else:
            assert dialog.shown(page) == typed
        dialog.type(page, "reinicio 2")
        press_save(page, dialog, press)
        comes_to(page, lambda: dialog.stored(db, {}, ids), "reinicio 2")


def deleting(table, thing):
    """Deletes the dialog's record meanwhile; gives what must stay gone."""

    def delete(db, ids, user, installation):
        db.run(f"delete from {table} where id = %s", ids[thing])
        return table, ids[thing]

    return delete


def end_the_logins(db, ids, user, installation):
    db.run("delete from users_logins where users_id = %s", user["id"])


def take_the_right_away(db, ids, user, installation, to="user"):
    signed_user(installation, "outra", "superadmin", "Outra")  # the last one keeps its type
    db.run("update users set type = %s where id = %s", to, user["id"])


@pytest.mark.parametrize(
    "name, meanwhile",
    [
        ("task", deleting("tasks", "task")),
        ("report query", end_the_logins),
        ("trigger", take_the_right_away),
        ("dashboard editor code", deleting("dashboard_widget", "sql")),
        ("record form update", deleting("usersgroups", "group")),
        (
            "record form of an account",
            lambda *args: take_the_right_away(*args, to="developer"),
        ),
        ("dyntype field", deleting("dynamictypes_fields", "dyntype field")),
        ("package object", deleting("packages_objects", "package object")),
        ("move widget to sequence", deleting("dashboard_widget", "sql")),
    ],
    ids=[
        "its record deleted by someone else",
        "the user signed out",
        "the user's right taken",
        "its widget deleted",
        "its list's record deleted by someone else",
        "the user may see the list but no longer edit it",
        "its dynamic type field deleted",
        "its package object deleted",
        "the widget it moves deleted",
    ],
)
def test_a_save_after_a_restart_that_cannot_open_its_dialog_again_keeps_the_text(
    name, meanwhile, stored_things, installation, page, tmp_path, monkeypatch, request
):
    """Save pressed while the server hangs, and while it is down the dialog's record is deleted,
    the user's logins end or the user's right to the page is taken: the new server cannot draw
    that dialog again, so the next save, and the one after it (tried again), say plainly that
    nothing was saved, the text stays on screen to be copied, and nothing is written."""
    db, ids = stored_things
    dialog = RESTARTED[name]
    if dialog.records:
        request.getfixturevalue(dialog.records)
    user = signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    before = dialog.stored(db, {}, ids)
    typed = "reinicio 1"
    hung = {}
    act = saved_as_the_server_hangs(dialog, ids, hung, typed)
    gone = []

    def and_meanwhile(page, address):
        act(page, address)
        gone.append(meanwhile(db, ids, user, installation))

    with a_restarted_server(installation, tmp_path, monkeypatch, page, and_meanwhile, hung):
        assert dialog.shown(page) == typed
        press_save(page, dialog, "pointer")
        page.get_by_text("Nada foi salvo: o servidor foi reiniciado.").wait_for(timeout=5000)
        ui.settle(page, 800)
        press_save(page, dialog, "pointer")  # tried again: still refused
        ui.settle(page, 1500)
        assert dialog.shown(page) == typed
        assert ui.dialog(page).count() == 1
        if gone[0] is None:
            assert dialog.stored(db, {}, ids) == before
        else:
            table, record = gone[0]
            assert db.value(f"select count(*) from {table} where id = %s", record) == 0


def test_a_record_saved_after_a_restart_keeps_what_another_user_changed_meanwhile(
    stored_things, installation, page, tmp_path, monkeypatch
):
    """The groups page's record form opened on a group, its name typed over and Save pressed
    while the server hangs; while it is down another user sets the group's external group. The
    new server cannot tell which fields this user changed from a row no longer as the page showed
    it: it writes nothing (the other user's edit is not undone), says so, and the text stays."""
    db, ids = stored_things
    dialog = RESTARTED["record form update"]
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    db.run("update usersgroups set externalgroup = 'antes' where id = %s", ids["group"])
    hung = {}
    act = saved_as_the_server_hangs(dialog, ids, hung, "reinicio 1")

    def and_meanwhile(page, address):
        act(page, address)
        db.run("update usersgroups set externalgroup = 'de outro' where id = %s", ids["group"])

    with a_restarted_server(installation, tmp_path, monkeypatch, page, and_meanwhile, hung):
        assert dialog.shown(page) == "reinicio 1"
        press_save(page, dialog, "pointer")
        page.get_by_text("Nada foi salvo: o servidor foi reiniciado.").wait_for(timeout=5000)
        ui.settle(page, 1500)
        ui.screenshot(page, "restarted_record_form_changed_meanwhile")
        assert dialog.shown(page) == "reinicio 1"
        [row] = db.rows("select name, externalgroup from usersgroups where id = %s", ids["group"])
        assert row == {"name": "grupo a", "externalgroup": "de outro"}


@pytest.mark.parametrize("changed", [False, True], ids=["as shown", "changed meanwhile"])
def test_a_deletion_confirmed_as_the_server_restarts(
    changed, stored_things, installation, page, tmp_path, monkeypatch
):
    """The groups page's record form opened to delete a group, its confirmation pressed while
    the server hangs, the server started again: the next press deletes the group, unless another
    user changed it meanwhile, which the page did not show: then nothing is deleted, and it says
    so."""
    db, ids = stored_things
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    confirm = re.compile("Confirmar Exclusão")
    hung = {}

    def act(page, address):
        ui.log_in(page, address, "raiz", "segredo")
        page.goto(f"{address}/groups")
        ui.settle(page)
        ui.choose(page, "grupo a")
        ui.press(page, page.locator(LIST_BUTTON.format("usersgroups", "del")))
        ui.settle(page)
        ui.dialog(page).get_by_text("Formulário").wait_for()
        os.kill(hung["process"].pid, signal.SIGSTOP)
        ui.dialog(page).get_by_role("button", name=confirm).click()
        page.wait_for_timeout(300)
        if changed:
            db.run("update usersgroups set externalgroup = 'de outro' where id = %s", ids["group"])

    with a_restarted_server(installation, tmp_path, monkeypatch, page, act, hung):
        ui.dialog(page).get_by_role("button", name=confirm).click()
        left = lambda: db.value("select count(*) from usersgroups where id = %s", ids["group"])  # noqa: E731
        if changed:
            page.get_by_text("Nada foi salvo: o servidor foi reiniciado.").wait_for(timeout=5000)
            ui.settle(page, 1500)
            assert left() == 1
            assert ui.dialog(page).count() == 1
        else:
            comes_to(page, left, 0)
            assert page.get_by_text("Nada foi salvo").count() == 0
        assert page.locator('[data-testid="stException"]').count() == 0


def test_a_file_chosen_before_a_restart_is_asked_for_again(
    stored_things, clean_tables, installation, page, tmp_path, monkeypatch
):
    """A package's File object opened, another file chosen and its destination typed, Save
    pressed while the server hangs: the new server never got the file, so the next save writes
    nothing and asks for it again (no traceback), the typed destination kept on screen, the
    stored file and destination as they were; chosen again, the file is saved with it."""
    clean_tables("packages_objects", "packages")
    db, ids = stored_things
    package = db.insert("packages", name="Vendas", version="1.0")
    object = db.insert(
        "packages_objects",
        packges_id=package,
        type="File",
        sequence=1,
        destinationdirectory="d/antes.txt",
        binaryfile=b"antes",
    )
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    destination = lambda page: ui.dialog(page).get_by_label(  # noqa: E731
        "Directory+File name destination", exact=True
    )
    hung = {}

    def act(page, address):
        ui.log_in(page, address, "raiz", "segredo")
        page.goto(f"{address}/packages")
        ui.settle(page)
        page.get_by_text("Package Generator").click()
        ui.settle(page)
        ui.choose(page, "Vendas")
        ui.choose(page, "File", grid=1)
        ui.press(page, page.get_by_role("button", name="edit").last)
        ui.settle(page)
        ui.dialog(page).locator('input[type="file"]').set_input_files(
            files=[{"name": "novo.txt", "mimeType": "text/plain", "buffer": b"novo"}]
        )
        ui.settle(page)
        type_into(page, destination(page), "d/novo.txt")
        os.kill(hung["process"].pid, signal.SIGSTOP)
        ui.dialog(page).get_by_role("button", name="save").click()
        page.wait_for_timeout(300)

    with a_restarted_server(installation, tmp_path, monkeypatch, page, act, hung):
        ui.dialog(page).get_by_role("button", name="save").click()
        page.get_by_text("um arquivo escolhido antes de o servidor ser reiniciado").wait_for(
            timeout=10000
        )
        ui.screenshot(page, "restarted_package_file_asked_again")
        assert destination(page).input_value() == "d/novo.txt"
        [row] = db.rows(
            "select destinationdirectory, binaryfile from packages_objects where id = %s", object
        )
        assert (row["destinationdirectory"], bytes(row["binaryfile"])) == ("d/antes.txt", b"antes")
        ui.dialog(page).locator('input[type="file"]').set_input_files(  # chosen again: saved
            files=[{"name": "novo.txt", "mimeType": "text/plain", "buffer": b"novo"}]
        )
        ui.settle(page)
        ui.dialog(page).get_by_role("button", name="save").click()
        stored = lambda: db.rows(  # noqa: E731
            "select destinationdirectory, binaryfile from packages_objects where id = %s", object
        )[0]
        comes_to(page, lambda: bytes(stored()["binaryfile"]), b"novo")
        assert stored()["destinationdirectory"] == "d/novo.txt"
        assert page.locator('[data-testid="stException"]').count() == 0


@pytest.mark.parametrize(
    "name, made",
    [
        (
            "record form creation",
            lambda db, ids: db.rows("select id from usersgroups where name = 'reinicio 1'"),
        ),
        (
            "dyntype new field",
            lambda db, ids: db.rows(
                "select id from dynamictypes_fields where dynamictypes_id = %s and title = 'reinicio 1'",
                ids["dyntype"],
            ),
        ),
    ],
    ids=["group", "dynamic type field"],
)
def test_a_creation_double_clicked_after_a_restart_is_made_once(
    name, made, stored_things, installation, page, tmp_path, monkeypatch, request
):
    """A new record's form filled and saved while the server hangs, the server started again,
    and its save double-clicked by a hurried user: one record is made."""
    db, ids = stored_things
    dialog = RESTARTED[name]
    if dialog.records:
        request.getfixturevalue(dialog.records)
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    hung = {}
    act = saved_as_the_server_hangs(dialog, ids, hung, "reinicio 1")
    with a_restarted_server(installation, tmp_path, monkeypatch, page, act, hung):
        page.get_by_role("button", name=re.compile(re.escape(dialog.save))).last.dblclick()
        comes_to(page, lambda: len(made(db, ids)) > 0, True)
        ui.settle(page, 2000)
        assert len(made(db, ids)) == 1
        assert page.locator('[data-testid="stException"]').count() == 0


@pytest.mark.parametrize(
    "place", [p for p in PLACES if p.name in ("Estilo CSS", "Secrets.toml")], ids=lambda p: p.name
)
def test_a_settings_file_saved_as_back_is_pressed_is_kept_by_a_stalled_server(
    place, servers, stored_things, signed_in, page
):
    """The configuration page reached from the menu, a file's save clicked over the editor's
    unreported text, and Back at once, while the server hangs: the file is written, then the page
    goes back."""
    db, ids = stored_things
    page.goto(f"{servers['app']}/welcome")
    ui.settle(page)
    menu_link(page, "Configurações")
    ui.settle(page)
    page.locator('[data-testid="stButtonGroup"]').get_by_text(place.name, exact=True).click()
    ui.settle(page)
    comment = "# " if place.append else ""
    type_in(page, place, comment + "parado 8")
    typed = shown(page, place)
    with a_stalled_server(servers["app_process"]):
        page.get_by_role("button", name=re.compile(re.escape(place.save))).click()
        page.go_back()
    left = lambda: (place.stored(db, servers, ids), page.url.rstrip("/").endswith("welcome"))  # noqa: E731
    comes_to(page, left, (typed, True))
    assert page.locator('[data-testid="stException"]').count() == 0


# -- the socket cut under a live server ----------------------------------------------------------

# Keeps the page's sockets at hand: `__cut` set, the ones it opens again go nowhere (a network
# that is down), until it is cleared.
SOCKETS_AT_HAND = """(() => {
  const Native = window.WebSocket;
  window.__sockets = [];
  window.__cut = false;
  const Kept = function (url, protocols) {
    const socket = new Native(window.__cut ? "ws://127.0.0.1:9/" : url, protocols);
    window.__sockets.push(socket);
    return socket;
  };
  Kept.prototype = Native.prototype;
  Object.assign(Kept, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
  window.WebSocket = Kept;
})()"""


def cut_the_socket(page):
    page.evaluate("() => { window.__cut = true; window.__sockets.at(-1).close(); }")
    page.wait_for_timeout(500)


def mend_the_socket(page):
    """Lets the page's next attempt through and waits until it has opened a socket again."""
    count = page.evaluate("() => { window.__cut = false; return window.__sockets.length; }")
    page.wait_for_function(
        "n => window.__sockets.length > n && window.__sockets.at(-1).readyState === 1",
        arg=count,
        timeout=30000,
    )
    ui.settle(page, 800)


@pytest.mark.parametrize("dialog", [True, False], ids=["dialog open", "no dialog"])
def test_a_socket_cut_and_opened_again_to_the_same_server_loses_nothing(
    dialog, servers, stored_things, signed_in, page
):
    """The connection drops and comes back to the same live server (the session is kept):
    with the task dialog open, what was typed before stays, typing goes on and Ctrl+S stores
    what the field shows, with no word of a restart; with no dialog, the page goes on working."""
    db, ids = stored_things
    page.add_init_script(SOCKETS_AT_HAND)
    stored = column("tasks", "tmpparameters", "task")
    parameters = field("Parameters")
    if dialog:
        open_task(page, servers, ids)
        type_into(page, parameters(page), "b=2")
    else:
        page.goto(f"{servers['app']}/tasks")
        ui.settle(page)
    cut_the_socket(page)
    mend_the_socket(page)
    if dialog:
        assert parameters(page).input_value() == "b=2"
    else:
        ui.choose(page, "soma")
        ui.press(page, page.locator(ui.key("btn_edit")))
        ui.settle(page)
    type_into(page, parameters(page), "c=3")
    page.keyboard.press("Control+s")
    comes_to(page, lambda: (stored(db, servers, ids), parameters(page).input_value()), ("c=3",) * 2)
    assert page.get_by_text("Nada foi salvo").count() == 0
    assert page.locator('[data-testid="stException"]').count() == 0


@pytest.mark.parametrize("press", ["shortcut", "pointer"])
def test_a_press_during_or_after_a_cut_of_the_connection_stores_what_the_field_shows(
    press, servers, stored_things, signed_in, page
):
    """A hurried user types in the task dialog, and the connection drops for a moment (the
    framework disables the dialog's inputs, the field's text not yet handed over): Ctrl+S
    pressed while it is down stays the page's and is made once the socket is back; Save pressed
    once it is back stores what the field shows too."""
    db, ids = stored_things
    page.add_init_script(SOCKETS_AT_HAND)
    open_task(page, servers, ids)
    type_into(page, field("Parameters")(page), "b=2")
    cut_the_socket(page)
    if press == "shortcut":
        assert not key_left_to_the_browser(page)
        mend_the_socket(page)
    else:
        mend_the_socket(page)
        ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)")).click()
    both = lambda: (  # noqa: E731
        field("Parameters")(page).input_value(),
        column("tasks", "tmpparameters", "task")(db, servers, ids),
    )
    comes_to(page, both, ("b=2", "b=2"))


def test_a_save_after_a_restart_by_a_user_signed_out_meanwhile_writes_nothing(
    stored_things, installation, page, tmp_path, monkeypatch
):
    """The user's logins end while the server is down; after the restart their Save in the
    dialog an earlier server drew writes nothing and says so, and a reload leads to the login
    screen, with none of the tasks shown."""
    db, ids = stored_things
    user = signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    stored = column("tasks", "tmpparameters", "task")
    before = stored(db, {}, ids)
    hung = {}

    def act(page, address):
        ui.log_in(page, address, "raiz", "segredo")
        open_task_from_the_menu(page, {"app": address}, ids)
        type_into(page, field("Parameters")(page), "revogado=1")
        db.run("delete from users_logins where users_id = %s", user["id"])

    with a_restarted_server(installation, tmp_path, monkeypatch, page, act, hung):
        assert field("Parameters")(page).input_value() == "revogado=1"
        ui.dialog(page).get_by_role("button", name=re.compile(r"Save \(Ctrl\+S\)")).click()
        page.get_by_text("Nada foi salvo: o servidor foi reiniciado.").wait_for(timeout=5000)
        assert stored(db, {}, ids) == before
        page.reload()
        ui.settle(page, 800)
        assert page.get_by_text("soma", exact=True).count() == 0
        assert page.get_by_role("button", name=re.compile("Entrar")).count() > 0
        assert stored(db, {}, ids) == before


def test_a_page_without_a_dialog_runs_again_on_a_restarted_server(
    stored_things, installation, page, tmp_path, monkeypatch
):
    """No dialog open as the server restarts: the page is drawn again by the new server, and
    its buttons act at once, without a reload; a second tab works too."""
    db, ids = stored_things
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    hung = {}

    def act(page, address):
        ui.log_in(page, address, "raiz", "segredo")
        page.goto(f"{address}/tasks")
        # The grid drawn and its first value reported before the cut: a grid the add-on draws
        # while the page is cut off ignores its first selection once the page is back.
        page.frame_locator(ui.GRID).first.get_by_text("soma").first.wait_for()
        ui.settle(page)

    with a_restarted_server(installation, tmp_path, monkeypatch, page, act, hung) as again:
        ui.settle(page, 800)
        ui.choose(page, "soma")
        ui.press(page, page.locator(ui.key("btn_edit")))
        ui.settle(page)
        type_into(page, field("Parameters")(page), "depois=1")
        page.keyboard.press("Control+s")
        comes_to(page, lambda: column("tasks", "tmpparameters", "task")(db, {}, ids), "depois=1")
        assert page.get_by_text("Nada foi salvo").count() == 0
        other = page.context.new_page()
        other.goto(f"{again.base}/tasks")
        ui.settle(other)
        other.frame_locator(ui.GRID).first.get_by_text("soma").first.wait_for()
        other.close()


def test_a_dialog_left_after_a_restart_gives_way_to_the_new_servers_page(
    stored_things, installation, page, tmp_path, monkeypatch
):
    """The task dialog open as the server restarts: its Close, drawn by the earlier server,
    closes it as Close does anywhere, saving nothing and saying nothing of a restart; the new
    server's page opens the dialog again, which stores with Ctrl+S."""
    db, ids = stored_things
    signed_user(installation, "raiz", "superadmin", "Raiz", password="segredo")
    stored = column("tasks", "tmpparameters", "task")
    before = stored(db, {}, ids)
    hung = {}

    def act(page, address):
        ui.log_in(page, address, "raiz", "segredo")
        open_task_from_the_menu(page, {"app": address}, ids)
        type_into(page, field("Parameters")(page), "antes=1")

    with a_restarted_server(installation, tmp_path, monkeypatch, page, act, hung):
        ui.dialog(page).get_by_role("button", name=re.compile("Close$")).click()
        comes_to(page, lambda: ui.dialog(page).count(), 0)
        assert stored(db, {}, ids) == before
        assert page.get_by_text("Nada foi salvo").count() == 0
        ui.press(page, page.locator(ui.key("btn_edit")))
        ui.settle(page)
        type_into(page, field("Parameters")(page), "depois=2")
        page.keyboard.press("Control+s")
        comes_to(page, lambda: stored(db, {}, ids), "depois=2")
        assert page.locator('[data-testid="stException"]').count() == 0


# -- a press and the record it is for ------------------------------------------------------------


@dataclass
class Record:
    """A dialog of one record among others: a press made while record A is shown acts on A or on
    nothing, never on B, however fast the user goes on to B."""

    name: str
    address: str
    rows: tuple  # records A and B, as their grid shows them
    table: str
    column: str  # the draft column that A's editor saves
    b_text: str  # what B's editor shows, as stored
    view: Callable = lambda page: None  # the dialog's view of the record, once it is open
    editor: int = 0
    in_dialog_grid: bool = False  # A and B are rows of the dialog's own grid (1)


def report_body_view(page):
    ui.dialog(page).get_by_text("Report Body").click()
    ui.settle(page)


RECORDS = [
    Record("task", "tasks", ("soma", "dobra"), "tasks", "tmpcommand", "return 2"),
    Record("trigger", "triggers", ("registra", "avisa"), "triggers", "tmptriggercode", "pass"),
    Record(
        "report body",
        "reports",
        ("vendas", "compras"),
        "report",
        "tmpbodyhtml",
        "corpo compras",
        report_body_view,
        editor=1,
    ),
    Record(
        "report query",
        "reports",
        ("qa", "qb"),
        "report_datasource",
        "tmpsqlquery",
        "select 'qb'",
        lambda page: ui.choose(page, "qa", grid=1),
        in_dialog_grid=True,
    ),
]

# The shortcut key of the button in the open dialog.
DIALOG_SHORTCUT_KEY = """() => [...document.querySelectorAll('[role="dialog"] [class*="st-key-ctrl_s_"]')]
  .map((e) => [...e.classList].find((c) => c.startsWith('st-key-ctrl_s_')))"""


@pytest.fixture
def second_records(stored_things):
    """Record B of each dialog beside the stored things' A."""
    db, ids = stored_things
    db.insert("tasks", name="dobra", title="Dobra", command=enciphered("return 2"), parameters="")
    db.insert(
        "triggers",
        connectionname="postgresql",
        tablename="tasks",
        triggername="avisa",
        active=False,
        triggercode=enciphered("pass"),
    )
    db.insert(
        "report",
        name="compras",
        title="Compras",
        pageorientation="portrait",
        tmpbodyhtml=enciphered("corpo compras"),
    )
    return db, ids


@pytest.mark.parametrize("switch_first", [False, True], ids=["ctrl+s then B", "B then ctrl+s"])
@pytest.mark.parametrize("record", RECORDS, ids=lambda record: record.name)
def test_a_press_for_record_a_never_acts_on_record_b(
    record, switch_first, servers, second_records, signed_in, page
):
    """Typed into A's editor, then Ctrl+S and the way to B (A's dialog closed and B's opened, or
    B ticked in the dialog's grid) as fast as a user goes, in either order. B is left as it was
    stored; when Ctrl+S went down first, A has what was typed. Each record's Save has a key of
    its own: the framework and the shortcut know a button by its key."""
    db, ids = second_records
    a, b = record.rows
    name_column = "name" if record.table != "triggers" else "triggername"

    def row(name):
        return db.rows(f"select * from {record.table} where {name_column} = %s", name)[0]

    ui.open_row_editor(
        page, f"{servers['app']}/{record.address}", "vendas" if record.in_dialog_grid else a
    )
    record.view(page)
    (key_a,) = page.evaluate(DIALOG_SHORTCUT_KEY)
    b_before = row(b)

    def to_b(step):
        """The first step toward B (the dialog's Close, or B's box), or the rest of the way."""
        if record.in_dialog_grid:
            if step == 0:
                ui.grid_rows(page, 1).filter(has_text=b).locator(".ag-selection-checkbox").click()
            else:  # a tick made while a press was held is refused: the user ticks again
                ui.settle(page)
                ui.choose(page, b, grid=1)
            return
        if step == 0:
            ui.dialog(page).get_by_role("button", name=re.compile("Close$")).click()
            return
        ui.dialog(page).wait_for(state="detached")
        ui.settle(page)
        ui.choose(page, b)
        ui.choose(page, b)  # a tick the grid lost as the page was drawn again: the user ticks again
        ui.press(page, page.locator(ui.key("btn_edit")))
        ui.settle(page)
        record.view(page)

    ui.retype(page, "typed for A", record.editor)
    if switch_first:
        to_b(0)
        page.keyboard.press("Control+s")
    else:
        page.keyboard.press("Control+s")
        to_b(0)
    to_b(1)
    ui.settle(page)
    page.wait_for_timeout(1000)
    ui.wait_idle(page)
    ui.screenshot(page, "record_press_" + re.sub(r"\W+", "_", f"{record.name} {switch_first}"))

    assert row(b) == b_before
    if not switch_first:
        assert plain(row(a)[record.column]) == "typed for A"
    b_editor = ui.dialog(page).frame_locator(ui.ACE).nth(record.editor).locator("#ace-editor")
    assert b_editor.evaluate("e => e.env.editor.getValue()") == record.b_text
    (key_b,) = page.evaluate(DIALOG_SHORTCUT_KEY)
    assert key_a != key_b
