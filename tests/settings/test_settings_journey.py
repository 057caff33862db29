"""The configuration page in Chromium: who is refused, who sees the secrets, and settings saved
here that show their effect elsewhere: the welcome snippet, the style sheet, the grid theme and
the report header; a model key that the parameter store holds enciphered only."""

import json
import re
import shutil
import stat
import tomllib

import pytest
from browser.browsing import ACE, GRID, settle
from harness import AppProcess
from harness import browsing as ui

from .conftest import WEB

pytestmark = pytest.mark.browser

TABLES = ("param", "report", "report_datasource", "report_savepoints")


@pytest.fixture(scope="module")
def app_server(installation, tmp_path_factory):
    """The application served from a home of its own, so that the files saved here stay here."""
    home = tmp_path_factory.mktemp("settings_home")
    shutil.copytree(installation.home / ".streamlit", home / ".streamlit")
    (home / "static" / "css").mkdir(parents=True)
    with AppProcess(WEB, home, home / "app.log") as app:
        yield app.base, home


def log_in(page, base, login):
    page.context.clear_cookies()
    ui.log_in(page, base, login, "segredo")


def open_section(page, base, label):
    page.goto(f"{base}/settings")
    settle(page)
    if label != "Configurações":
        chooser(page, label).click()
        settle(page)


def chooser(page, label):
    return page.locator('[data-testid="stButtonGroup"]').get_by_text(label, exact=True)


def type_into(page, index, text, apply=False):
    frame = page.frame_locator(ACE).nth(index)
    frame.locator(".ace_content").click()
    page.keyboard.press("Control+A")
    page.keyboard.press("Delete")
    page.keyboard.insert_text(text)
    if apply:  # an editor without automatic update hands its text on with its own button
        frame.get_by_role("button", name=re.compile("^Apply")).click()
    page.wait_for_timeout(800)


def staff(installation, login, type):
    from utils.library.login import hashPassword

    # Made anew, or brought back to this state: a super-administrator may be the last one,
    # which the database keeps.
    with installation.connect() as connection:
        connection.execute(
            "insert into users (login, type, fullname, password) values (%s, %s, %s, %s) "
            "on conflict ((lower(login))) do update set type = excluded.type, "
            "fullname = excluded.fullname, password = excluded.password, active = true",
            (login, type, login.split("@")[0].title(), hashPassword("segredo")),
        )


def param(installation, key):
    with installation.connect() as connection:
        row = connection.execute("select value from param where key = %s", (key,)).fetchone()
    return None if row is None else row[0]


def test_refusals_and_the_secrets(installation, clean_tables, app_server, page, monkeypatch):
    clean_tables(*TABLES)
    base, home = app_server
    for login, type in [
        ("cfg-ze@x.com", "user"),
        ("cfg-dev@x.com", "developer"),
        ("cfg-root@x.com", "superadmin"),
    ]:
        staff(installation, login, type)

    log_in(page, base, "cfg-ze@x.com")
    page.goto(f"{base}/settings")
    settle(page)
    page.get_by_text("Ops! Permissão negada").wait_for()
    assert chooser(page, "Config.toml").count() == 0
    ui.screenshot(page, "settings_refused_user")

    log_in(page, base, "cfg-dev@x.com")
    open_section(page, base, "Configurações")
    chooser(page, "Config.toml").wait_for()
    assert chooser(page, "Secrets.toml").count() == 0
    ui.screenshot(page, "settings_developer")

    log_in(page, base, "cfg-root@x.com")
    open_section(page, base, "Secrets.toml")
    page.get_by_role("heading", name="Secrets.toml").wait_for()
    text = page.frame_locator(ACE).first.locator(".ace_content").inner_text()
    assert "connections" in text
    ui.screenshot(page, "settings_secrets_superadmin")

    # A connection added here is a connection at once: the file is whole and still private.
    secrets = home / ".streamlit" / "secrets.toml"
    before = secrets.read_text(encoding="utf-8")
    url = tomllib.loads(before)["connections"]["postgresql"]["url"]
    added = before + f"\n[connections.extra]\nurl = {json.dumps(url)}\n"
    type_into(page, 0, added)
    page.get_by_role("button", name="Salvar Secrets.toml").click()
    settle(page)
    assert secrets.read_text(encoding="utf-8") == added
    assert stat.S_IMODE(secrets.stat().st_mode) == 0o600
    monkeypatch.chdir(home)
    from utils.library.db import Db

    assert Db("select 7 as n", pdatabase="extra").execute()["n"].tolist() == [7]

    # A text that drops or changes code_key is refused, saying why, and the file stays.
    key_line = next(line for line in added.splitlines() if line.startswith("code_key"))
    for edited in (
        added.replace(key_line + "\n", ""),
        added.replace(key_line, 'code_key = "nova"'),
    ):
        type_into(page, 0, edited)
        page.get_by_role("button", name="Salvar Secrets.toml").click()
        refusal = page.get_by_text("O texto remove ou muda a chave code_key")
        refusal.wait_for()
        assert secrets.read_text(encoding="utf-8") == added
    refusal.scroll_into_view_if_needed()
    ui.screenshot(page, "settings_secrets_code_key_refused")


def test_saved_settings_show_their_effect(installation, clean_tables, app_server, page, tmp_path):
    clean_tables(*TABLES)
    base, home = app_server
    staff(installation, "cfg-root@x.com", "superadmin")
    log_in(page, base, "cfg-root@x.com")

    # The welcome snippet runs on the welcome page.
    open_section(page, base, "Configurações")
    type_into(page, 1, 'st.info("Aviso do trecho de boas-vindas")')
    page.get_by_role("button", name="Salvar").click()
    settle(page)
    assert param(installation, "sys_init_welcome") == 'st.info("Aviso do trecho de boas-vindas")'
    page.goto(f"{base}/welcome")
    settle(page)
    page.get_by_text("Aviso do trecho de boas-vindas").wait_for()
    ui.screenshot(page, "settings_welcome_snippet")

    # The style sheet, switched on, colours every page's titles.
    open_section(page, base, "Estilo CSS")
    type_into(page, 1, "h1 { color: rgb(200, 30, 30) !important; }")
    page.get_by_text("Aplicar CSS").click()
    page.get_by_role("button", name="Salvar estilo CSS").click()
    settle(page)
    page.get_by_text("Arquivo CSS salvo!").wait_for()
    assert (
        home / "static" / "css" / "style.css"
    ).read_text() == "h1 { color: rgb(200, 30, 30) !important; }"
    assert param(installation, "sys_apply_stylecss") == "True"

    # The grid theme, applied in its editor, is the grids' theme.
    type_into(
        page,
        0,
        '{"base": "quartz", "params": {"backgroundColor": "#FFE4C4", "fontSize": 18}}',
        apply=True,
    )
    settle(page)
    assert "#FFE4C4" in (param(installation, "sys_aggrid_customtheme") or "")
    page.goto(f"{base}/welcome")
    settle(page)
    color = page.get_by_role("heading", name=re.compile("^Olá")).evaluate(
        "e => getComputedStyle(e).color"
    )
    assert color == "rgb(200, 30, 30)"
    ui.screenshot(page, "settings_style_sheet")
    page.goto(f"{base}/users")
    settle(page)
    grid = page.frame_locator(GRID).first
    grid.locator(".ag-row").first.wait_for()
    background = grid.locator(".ag-root-wrapper").evaluate(
        "e => getComputedStyle(e).backgroundColor"
    )
    assert background == "rgb(255, 228, 196)"
    ui.screenshot(page, "settings_grid_theme")

    # The portrait header frames every report that uses the default header.
    open_section(page, base, "Reports")
    type_into(page, 0, "<div>Cabeçalho da casa: [HEADER]</div>")
    page.get_by_role("button", name="Save Template Report").click()
    settle(page)
    assert (
        param(installation, "sys_reportheader_portrait") == "<div>Cabeçalho da casa: [HEADER]</div>"
    )
    with installation.connect() as connection:
        report = connection.execute(
            "insert into report (name, title, pageorientation, usedefaultheader, pageheader, bodyhtml) "
            "values ('cfg_rel', 'Relatório', 'portrait', true, 'Vendas', '<p>Corpo</p>') returning id"
        ).fetchone()[0]
        connection.execute(
            "insert into report_datasource (reportid, sequence, name, connection, sqlquery) "
            "values (%s, 1, 'dados', 'postgresql', 'select 1 as n')",
            (report,),
        )
    from harness import pdf_pages
    from utils.library.reportengine import run_report

    [first] = pdf_pages(run_report("cfg_rel", None))
    assert "Cabeçalho da casa: Vendas" in first

    # A model key is kept enciphered.
    open_section(page, base, "IA")
    box = page.get_by_label("IA to use")
    box.click()
    page.get_by_role("option", name="Chat-GPT").click()
    settle(page)
    key = page.get_by_role("textbox", name="Chat-GPT Key")
    key.fill("sk-journey-4242")
    key.press("Enter")
    settle(page)
    ui.press_and_see(page, page.get_by_role("button", name="Salvar"), "Parâmetros salvos")
    ui.screenshot(page, "settings_model_key")
    stored = param(installation, "sys_OPENAI_API_KEY")
    assert stored and "sk-journey-4242" not in stored
    from utils.library.model_keys import model_key

    assert model_key("sys_OPENAI_API_KEY") == "sk-journey-4242"

    # The provider cleared stays cleared through later runs, and a save clears it.
    box.hover()
    clear = page.get_by_role("button", name=re.compile("^Clear (value|selection)$"))
    clear.first.click()
    settle(page)
    page.get_by_role("textbox", name="Chat-GPT Key").wait_for(state="detached")
    ui.press_and_see(page, page.get_by_role("button", name="Salvar"), "Parâmetros salvos")
    assert page.get_by_role("textbox", name="Chat-GPT Key").count() == 0
    ui.screenshot(page, "settings_model_cleared")
    assert not param(installation, "sys_IA_TO_USE")


def test_a_style_sheet_not_in_utf8_leaves_every_page_drawn(
    installation, clean_tables, app_server, page
):
    clean_tables(*TABLES)
    base, home = app_server
    staff(installation, "cfg-root@x.com", "superadmin")
    sheet = home / "static" / "css" / "style.css"
    sheet.write_bytes("/* Configurações */ h1 { color: red }".encode("latin-1"))
    with installation.connect() as connection:
        connection.execute("insert into param (key, value) values ('sys_apply_stylecss', 'True')")
    warning = page.get_by_text("ignorada:").first

    page.context.clear_cookies()
    page.goto(base)
    settle(page)
    page.get_by_label("Identificação").wait_for()
    warning.wait_for()
    ui.screenshot(page, "settings_latin1_login")
    ui.log_in(page, base, "cfg-root@x.com", "segredo")
    warning.wait_for()
    open_section(page, base, "Estilo CSS")
    warning.wait_for()
    page.get_by_text("não está em UTF-8").wait_for()
    assert (
        "/* Configurações */" in page.frame_locator(ACE).nth(1).locator(".ace_content").inner_text()
    )
    ui.screenshot(page, "settings_latin1_style_section")
    assert sheet.read_bytes().startswith(b"/* Configura\xe7\xf5es */")
    sheet.unlink()
