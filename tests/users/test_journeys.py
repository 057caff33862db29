"""The first screens in Chromium: first start, login that survives a reload and a new tab, log
out, accounts and groups made on their pages, a plain user refused, the session viewer."""

import hashlib
import re
import time
from pathlib import Path
from urllib.parse import urlsplit

import httpx
import pytest
from browser.browsing import GRID
from playwright.sync_api import TimeoutError as PlaywrightTimeout
from utils.library.login import checkPassword

pytestmark = pytest.mark.browser
APPS = Path(__file__).resolve().parent / "apps"
PAGES = Path(__file__).resolve().parents[2] / "app" / "pages"

USERS_BUTTON = '[class~="st-key-_df_utils-library-crud_users_btn_{}_"] button'
GROUPS_BUTTON = '[class~="st-key-_df_utils-library-crud_usersgroups_btn_{}_"] button'
ADMIN_PAGES = ("users", "groups", "sessions")
REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


def go(page, ui, address):
    page.goto(address)
    ui.wait_idle(page)


def log_in(page, ui, app_server, login, password):
    ui.log_in(page, app_server, login, password)


def login_cookies(page):
    return [c for c in page.context.cookies() if c["name"] == "qorva_login"]


def wait_for_cookies(page, count, timeout=10):
    """Waits until the browser holds `count` login cookies: the page posts for it after a run."""
    deadline = time.monotonic() + timeout
    while len(login_cookies(page)) != count:
        assert time.monotonic() < deadline, f"login cookies: {login_cookies(page)}"
        page.wait_for_timeout(100)


def is_login_form(page):
    # Waited for, not counted at once: on a busy machine the page may still be drawing.
    try:
        page.get_by_label("Identificação").wait_for(timeout=20_000)
    except PlaywrightTimeout:
        return False
    return page.get_by_label("Identificação").count() == 1


def log_out(page, ui, name):
    page.get_by_role("button", name=re.compile(name)).first.click()
    page.get_by_role("button", name=re.compile("Sair")).click()
    ui.wait_idle(page)
    page.get_by_label("Identificação").wait_for()


def settle(page, ui):
    ui.wait_idle(page)
    page.frame_locator(GRID).locator(".ag-center-cols-container .ag-row").first.wait_for()
    page.wait_for_timeout(500)
    ui.wait_idle(page)


def choose_row(page, ui, text):
    row = page.frame_locator(GRID).locator(".ag-center-cols-container .ag-row", has_text=text)
    if "ag-row-selected" not in (row.get_attribute("class") or ""):
        row.locator(".ag-selection-checkbox").click()
        settle(page, ui)


def confirm(page, ui, label):
    page.locator('[role="dialog"]').get_by_role("button", name=re.compile(label)).click()
    ui.wait_idle(page)
    page.wait_for_timeout(500)
    ui.wait_idle(page)


def tab(page, label):
    page.get_by_role("tab", name=label).click()


def pick(page, ui, label, option):
    """Chooses `option` in the choice labelled `label`, in the open tab."""
    page.get_by_role("tabpanel").get_by_role("combobox", name=label, exact=True).click()
    page.get_by_role("option", name=option, exact=True).click()
    if page.get_by_role("listbox").count():  # a multiple choice stays open
        page.keyboard.press("Escape")
    ui.wait_idle(page)


def save_tab(page, ui):
    page.get_by_role("tabpanel").get_by_role("button", name="save").click()
    ui.wait_idle(page)


def test_first_start_login_reload_new_tab_and_log_out(records, app_server, fresh, ui):
    page = fresh()
    go(page, ui, app_server)
    assert page.get_by_label("Crie uma senha para o superadmin").count() == 1
    ui.screenshot(page, "users_first_start")
    page.get_by_label("Crie uma senha para o superadmin").fill("raiz-123")
    page.get_by_label("Confirme a senha").fill("raiz-123")
    page.get_by_role("button", name="Entrar").click()
    ui.wait_idle(page)
    assert is_login_form(page)
    ui.screenshot(page, "users_login")

    log_in(page, ui, app_server, "superadmin", "raiz-123")
    ui.screenshot(page, "users_welcome")
    # the menu's logo is the stored picture, whole
    page.wait_for_function(
        "() => document.querySelector('[data-testid=stHeaderLogo]')?.naturalWidth === 1024"
    )
    # The server set the cookie: page scripts do not see it, yet a reload restores the login.
    [cookie] = login_cookies(page)
    assert cookie["httpOnly"] and cookie["sameSite"] == "Strict" and cookie["path"] == "/"
    assert not cookie["secure"]  # the page came over plain http
    assert "qorva_login" not in page.evaluate("document.cookie")
    page.reload()
    ui.wait_idle(page)
    assert page.get_by_role("heading", name="Olá, superadmin").count() == 1
    tab_two = page.context.new_page()
    go(tab_two, ui, f"{app_server}/profile")
    assert tab_two.get_by_label("Nome completo").input_value() == "superadmin"
    ui.screenshot(tab_two, "users_profile")

    log_out(page, ui, "superadmin")
    wait_for_cookies(page, 0)  # the server cleared it
    page.reload()
    ui.wait_idle(page)
    assert is_login_form(page)
    go(tab_two, ui, f"{app_server}/welcome")
    assert is_login_form(tab_two)  # the other tab's login ended with it
    assert records.rows("select * from users_logins") == []

    # After the account is renamed a new browser still gets the login form, not a first start.
    records.run("update users set login = 'chefe@empresa.com' where login = 'superadmin'")
    other = fresh()
    go(other, ui, app_server)
    assert is_login_form(other)
    assert other.get_by_label("Confirme a senha").count() == 0


def test_every_address_draws_its_own_page(records, app_server, fresh, ui):
    """Each script of the pages folder answers at its file's name, as the entry does at `/`; the
    framework's "page not found" shows only for an address that names no page."""
    records.user("superadmin", "superadmin", password="raiz")
    page = fresh()
    log_in(page, ui, app_server, "superadmin", "raiz")
    # address: where a super-administrator lands, and whether the framework found no page
    cases = {p.stem: (p.stem, False) for p in PAGES.glob("*.py") if p.name != "__init__.py"}
    cases |= {"": ("welcome", False), "menu": ("welcome", False), "nada": ("welcome", True)}
    for address, (landing, missing) in sorted(cases.items()):
        go(page, ui, f"{app_server}/{address}")
        page.wait_for_timeout(300)
        ui.wait_idle(page)
        assert urlsplit(page.url).path.strip("/") == landing, address
        assert (page.get_by_text("Page not found").count() == 1) == missing, address


@pytest.mark.parametrize(
    "change",
    [
        "update users set active = false where id = %s",
        "delete from users where id = %s",
        "update users_logins set expires_at = now() - interval '1 minute' where users_id = %s",
    ],
)
def test_a_login_is_restored_only_while_the_account_and_the_login_live(
    records, app_server, fresh, ui, change
):
    records.user("superadmin", "superadmin", password="raiz")
    ana = records.user("ana@x.com", password="certa", fullname="Ana")
    page = fresh()
    log_in(page, ui, app_server, "ana@x.com", "certa")
    [login] = records.rows("select token_digest from users_logins where users_id = %s", (ana,))
    assert len(login["token_digest"]) == 64  # a digest: the token itself is only in the cookie
    [cookie] = [c for c in page.context.cookies() if c["name"] == "qorva_login"]
    assert cookie["value"] not in login["token_digest"] and cookie["sameSite"] == "Strict"
    records.run(change, (ana,))
    page.reload()
    ui.wait_idle(page)
    assert is_login_form(page)


def test_accounts_and_groups_made_on_their_pages(records, app_server, fresh, ui):
    records.user("superadmin", "superadmin", password="raiz", fullname="Raiz")
    page = fresh()
    log_in(page, ui, app_server, "superadmin", "raiz")

    # A new account, through the record form.
    go(page, ui, f"{app_server}/users")
    settle(page, ui)
    page.locator(USERS_BUTTON.format("new")).click()
    ui.wait_idle(page)
    form = page.locator('[role="dialog"]')
    form.get_by_label("login").fill("bia@x.com")
    form.get_by_label("fullname").fill("Bia Souza")
    form.get_by_text("active").click()
    ui.screenshot(page, "users_new_account")
    confirm(page, ui, "Confirmar")
    [bia] = records.rows("select * from users where login = 'bia@x.com'")
    assert (bia["fullname"], bia["type"], bia["active"], bia["password"]) == (
        "Bia Souza",
        "user",
        True,
        None,
    )

    # The superadmin's own row, whose login is no e-mail, saves; a login in use is told so.
    choose_row(page, ui, "Raiz")
    page.locator(USERS_BUTTON.format("upd")).click()
    ui.wait_idle(page)
    form.get_by_label("fullname").fill("Raiz Souza")
    confirm(page, ui, "Salvar")
    assert records.rows("select fullname from users where login = 'superadmin'") == [
        {"fullname": "Raiz Souza"}
    ]
    choose_row(page, ui, "bia@x.com")
    page.locator(USERS_BUTTON.format("upd")).click()
    ui.wait_idle(page)
    records.user("caio@x.com")
    form.get_by_label("login").fill("CAIO@x.com")
    form.get_by_role("button", name=re.compile("Salvar")).click()
    ui.wait_idle(page)
    alert = form.locator('[data-testid="stAlert"]').first.inner_text()
    # As the key holds it, drawn as text: no link, the word joiners that keep it so aside.
    assert alert.replace("\u2060", "") == "Valor já em uso: login = caio@x.com"
    assert form.locator('[data-testid="stAlert"] a').count() == 0
    ui.screenshot(page, "users_login_in_use")
    page.keyboard.press("Escape")
    ui.wait_idle(page)

    # Its password and its API password.
    choose_row(page, ui, "bia@x.com")
    tab(page, "Informar senha")
    page.get_by_label("Informe a senha").fill("bia-123")
    page.get_by_label("Repita a senha").fill("bia-123")
    page.get_by_role("tabpanel").get_by_role("button", name="save").click()
    ui.wait_idle(page)
    assert checkPassword("bia-123", records.account(bia["id"])["password"])
    choose_row(page, ui, "bia@x.com")
    tab(page, "API")
    page.get_by_label("Senha para API").fill("token-da-bia")
    page.get_by_role("tabpanel").get_by_role("button", name="save").click()
    ui.wait_idle(page)
    [bearer] = records.rows("select value from param where key = %s", (f"user_bearer_{bia['id']}",))
    assert checkPassword("token-da-bia", bearer["value"])
    assert "token-da-bia" not in bearer["value"]
    ui.screenshot(page, "users_api_password")

    # A group, with Bia in it and a dashboard granted to it.
    sales = records.dashboard("Vendas", "Comercial")
    go(page, ui, f"{app_server}/groups")
    page.locator(GROUPS_BUTTON.format("new")).click()
    ui.wait_idle(page)
    page.locator('[role="dialog"]').get_by_label("name").fill("Comercial")
    confirm(page, ui, "Confirmar")
    settle(page, ui)
    [group] = records.rows("select * from usersgroups")
    tab(page, "Usuários")
    pick(page, ui, "Usuários", "Bia Souza")
    page.get_by_role("tabpanel").get_by_role("button", name="save").click()
    ui.wait_idle(page)
    tab(page, "Dashboards")
    pick(page, ui, "Dashboards", "Vendas")
    page.get_by_role("tabpanel").get_by_role("button", name="save").click()
    ui.wait_idle(page)
    ui.screenshot(page, "users_group_dashboards")
    assert records.rows("select users_id, usersgroups_id from users_usersgroups") == [
        {"users_id": bia["id"], "usersgroups_id": group["id"]}
    ]
    assert records.rows(
        "select dashboard_id, users_id, usersgroups_id from dashboard_security"
    ) == [{"dashboard_id": sales, "users_id": None, "usersgroups_id": group["id"]}]

    # Bia logs in, sees the group's dashboard, and no administration page lets her in.
    other = fresh()
    log_in(other, ui, app_server, "bia@x.com", "bia-123")
    assert other.get_by_role("button", name="Vendas").count() == 1
    for name in ADMIN_PAGES:
        go(other, ui, f"{app_server}/{name}")
        assert other.get_by_text(REFUSAL).count() == 1, name
        assert other.locator(GRID).count() == 0
    ui.screenshot(other, "users_refused")


def test_the_session_viewer_lists_and_closes_another_browser(records, app_server, fresh, ui):
    records.user("superadmin", "superadmin", password="raiz", fullname="Raiz")
    records.user("ana@x.com", password="certa")  # no full name: the list still sorts
    admin = fresh()
    log_in(admin, ui, app_server, "superadmin", "raiz")
    visitor = fresh()
    log_in(visitor, ui, app_server, "ana@x.com", "certa")

    go(admin, ui, f"{app_server}/sessions")
    table = admin.locator('[data-testid="stDataFrame"]')
    table.wait_for()
    admin.wait_for_function("() => document.body.innerText.includes('Sessões ativas detectadas')")
    ui.screenshot(admin, "users_sessions")
    # Ana's tab goes away; her session stays on the app_server, inactive, until it is closed.
    visitor.close()
    admin.wait_for_timeout(6000)  # the list refreshes every 5 seconds
    ui.wait_idle(admin)
    rows = records.rows(
        "select count(*) as n from users_logins l join users u on u.id = l.users_id where u.login = 'ana@x.com'"
    )
    assert rows[0]["n"] == 1
    admin.get_by_role("button", name=re.compile("Banir todos inativos")).click()
    ui.wait_idle(admin)
    rows = records.rows(
        "select count(*) as n from users_logins l join users u on u.id = l.users_id where u.login = 'ana@x.com'"
    )
    assert rows[0]["n"] == 0
    # The viewer itself stays, and Ana's browser comes back to the login form.
    assert admin.get_by_text("Sessões ativas detectadas").count() == 1


def test_an_accounts_lists_start_from_another_account(records, app_server, fresh, ui):
    records.user("superadmin", "superadmin", password="raiz", fullname="Raiz")
    ana = records.user("ana@x.com", fullname="Ana")
    bia = records.user("bia@x.com", fullname="Bia")
    sales = records.group("Vendas", ana)
    records.group("Compras")
    report = records.dashboard("Relatório", "Comercial")
    team = records.dashboard("Equipe", "Comercial")
    records.grant(report, user=ana)
    records.grant(team, group=sales)
    records.insert("companies", name="Acme")
    page = fresh()
    log_in(page, ui, app_server, "superadmin", "raiz")
    go(page, ui, f"{app_server}/users")
    settle(page, ui)
    choose_row(page, ui, "bia@x.com")

    tab(page, "Grupos de usuários")
    pick(page, ui, "Copiar de", "Ana")
    ui.screenshot(page, "users_copy_groups")
    save_tab(page, ui)
    tab(page, "Dashboards")
    pick(page, ui, "Copiar de", "Ana")
    save_tab(page, ui)
    tab(page, "Empresas")
    pick(page, ui, "Empresas", "Acme")
    save_tab(page, ui)

    memberships = records.rows("select users_id, usersgroups_id from users_usersgroups order by 1")
    assert memberships == [
        {"users_id": ana, "usersgroups_id": sales},
        {"users_id": bia, "usersgroups_id": sales},
    ]
    grants = records.rows(
        "select dashboard_id, users_id, usersgroups_id from dashboard_security order by id"
    )
    assert grants == [
        {"dashboard_id": report, "users_id": ana, "usersgroups_id": None},
        {"dashboard_id": team, "users_id": None, "usersgroups_id": sales},
        {"dashboard_id": report, "users_id": bia, "usersgroups_id": None},
    ]
    assert records.rows("select users_id from users_companies") == [{"users_id": bia}]


def test_the_hotkey_ctrl_s_presses_the_button_that_names_it(installation, fresh, ui, tmp_path):
    from .conftest import _harness

    app = _harness.AppProcess(APPS / "hotkey.py", installation.home, tmp_path / "hotkey.log")
    try:
        app.wait_until_healthy()
        page = fresh()
        go(page, ui, app.base)
        page.get_by_label("Nome").click()
        page.keyboard.press("Control+s")
        ui.wait_idle(page)
        assert page.get_by_text("Salvos: 1").count() == 1
    finally:
        app.stop()


def test_a_developer_sets_no_administrators_api_password(records, app_server, fresh, ui):
    records.user("superadmin", "superadmin", password="raiz", fullname="Raiz")
    records.user("dev@x.com", "developer", password="dev", fullname="Dev")
    chief = records.user("chefe@x.com", "admin", fullname="Chefe")
    page = fresh()
    log_in(page, ui, app_server, "dev@x.com", "dev")
    go(page, ui, f"{app_server}/users")
    settle(page, ui)
    choose_row(page, ui, "chefe@x.com")
    tab(page, "API")
    page.get_by_label("Senha para API").fill("invasor")
    save_tab(page, ui)
    assert (
        page.get_by_text("Somente administradores alteram as senhas de um administrador.").count()
        == 1
    )
    assert records.rows("select * from param where key = %s", (f"user_bearer_{chief}",)) == []


def test_a_markdown_name_shows_as_typed(records, app_server, fresh, ui):
    name = "**Ana** ![x](http://127.0.0.1:9/x.png) [site](http://127.0.0.1:9/) _b_"
    records.user("superadmin", "superadmin", password="raiz", fullname="Raiz")
    records.user("ana@x.com", password="certa", fullname=name)
    page = fresh()
    log_in(page, ui, app_server, "ana@x.com", "certa")
    main = page.get_by_test_id("stMain")
    for address, title in [
        (app_server, f"Olá, {name}"),
        (f"{app_server}/profile", f'Perfil do usuário "{name}"'),
    ]:
        go(page, ui, address)
        heading = main.get_by_role("heading").first
        assert heading.inner_text().replace("\u2060", "") == title
        assert main.locator("img[src*='127.0.0.1:9'], a[href*='127.0.0.1:9']").count() == 0
    ui.screenshot(page, "users_markdown_name_profile")


def test_a_new_password_ends_the_other_browsers_remembered_login(records, app_server, fresh, ui):
    records.user("superadmin", "superadmin", password="raiz", fullname="Raiz")
    records.user("ana@x.com", password="antiga", fullname="Ana")
    elsewhere, here = fresh(), fresh()
    log_in(elsewhere, ui, app_server, "ana@x.com", "antiga")
    log_in(here, ui, app_server, "ana@x.com", "antiga")
    go(here, ui, f"{app_server}/profile")
    here.get_by_label("Informe a senha").fill("nova-senha")
    here.get_by_label("Repita a senha").fill("nova-senha")
    here.get_by_role("button", name="save").click()
    ui.wait_idle(here)
    # The browser that changed it stays signed in; the other one's cookie signs in no more.
    go(here, ui, app_server)
    here.get_by_role("heading", name=re.compile("^Olá")).wait_for()
    assert here.get_by_label("Identificação").count() == 0
    go(elsewhere, ui, app_server)
    assert is_login_form(elsewhere)
    cookie = [c for c in elsewhere.context.cookies() if c["name"] == "qorva_login"]
    assert cookie, "the old cookie is still in the browser"


def test_a_plain_user_taking_a_login_in_use_is_told_so(records, app_server, fresh, ui):
    records.user("raiz@x.com", "superadmin", password="raiz", fullname="Raiz")
    ana = records.user("ana@x.com", password="ana-123", fullname="Ana")
    page = fresh()
    log_in(page, ui, app_server, "ana@x.com", "ana-123")
    go(page, ui, f"{app_server}/profile")
    page.get_by_label("Identificação de acesso").fill("RAIZ@x.com")
    page.get_by_role("button", name="save").click()
    ui.wait_idle(page)
    page.get_by_text("Identificação já em uso").wait_for()
    assert page.locator('[data-testid="stException"]').count() == 0
    ui.screenshot(page, "users_profile_login_in_use")
    assert records.account(ana)["login"] == "ana@x.com"


def test_a_new_password_gives_the_browser_a_new_cookie_and_ends_the_old_one(
    records, app_server, fresh, ui
):
    records.user("ana@x.com", password="ana-123", fullname="Ana")
    page = fresh()
    log_in(page, ui, app_server, "ana@x.com", "ana-123")
    [before] = login_cookies(page)
    go(page, ui, f"{app_server}/profile")
    page.get_by_label("Informe a senha").fill("outra-456")
    page.get_by_label("Repita a senha").fill("outra-456")
    page.get_by_role("button", name="save").click()
    ui.wait_idle(page)
    deadline = time.monotonic() + 10
    while [c["value"] for c in login_cookies(page)] in ([before["value"]], []):
        assert time.monotonic() < deadline, "the browser kept its old cookie"
        page.wait_for_timeout(100)
    go(page, ui, app_server)
    page.get_by_role("heading", name="Olá, Ana").wait_for()  # still in, on its new cookie

    stolen = fresh()  # a copy of the old cookie, taken before the change
    stolen.context.add_cookies([{k: before[k] for k in ("name", "value", "domain", "path")}])
    go(stolen, ui, app_server)
    assert is_login_form(stolen)


def held_login_code(page, ui, app_server, login, password):
    """Logs in on this page and keeps back the code its page would post; gives it."""
    codes = []

    def hold(route):  # the page's post, kept back to be made here
        codes.append(route.request.post_data)
        route.abort()

    page.route("**/_qorva/login", hold)
    go(page, ui, app_server)
    page.get_by_label("Identificação").fill(login)
    page.get_by_label("Senha").fill(password)
    page.get_by_role("button", name="Entrar").click()
    page.get_by_role("heading", name=re.compile("^Olá")).wait_for()
    deadline = time.monotonic() + 10
    while not codes:
        assert time.monotonic() < deadline, "the page posted no code"
        page.wait_for_timeout(100)
    [code] = codes
    return code


def browser_mark(page):
    [mark] = [c for c in page.context.cookies() if c["name"] == "qorva_browser"]
    assert mark["httpOnly"] and mark["sameSite"] == "Strict"
    return {"qorva_browser": mark["value"]}


def test_the_cookie_route_hands_over_a_cookie_once_to_the_browser_that_asked(
    records, app_server, fresh, ui
):
    records.user("superadmin", "superadmin", password="raiz")
    page = fresh()
    code = held_login_code(page, ui, app_server, "superadmin", "raiz")
    route = f"{app_server}/_qorva/login"
    mine = browser_mark(page)

    # Another site's page posting it is refused, whatever the browser tells of it; the code
    # stays good.
    host = urlsplit(app_server).netloc
    for headers in [
        {"Sec-Fetch-Site": "cross-site"},
        {"Sec-Fetch-Site": "same-site"},
        {"Origin": "http://mal.exemplo"},  # an older browser: no Sec-Fetch-Site
        {"Origin": "null"},
        {"Origin": f"http://{host}.mal.exemplo"},
        {"Origin": f"http://{host}", "Sec-Fetch-Site": "cross-site"},
        {"Origin": f"http://127.0.0.1:{urlsplit(app_server).port + 1}"},  # another server here
        {"Origin": "file://"},
        # Our host with a trailing dot is another origin to the browser; a sandboxed frame of
        # our own page posts as "null".
        {"Origin": f"http://{host.replace(':', '.:')}"},
        {"Origin": "null", "Sec-Fetch-Site": "same-origin"},
    ]:
        answer = httpx.post(route, content=code, headers=headers, cookies=mine)
        assert answer.status_code == 403 and "set-cookie" not in answer.headers, headers
    # From our own page but in another browser, or in none: the victim of a forged post.
    victim = fresh()
    go(victim, ui, app_server)
    status = victim.evaluate(
        "code => fetch('/_qorva/login', {method: 'POST', body: code}).then(r => r.status)", code
    )
    assert status == 403 and login_cookies(victim) == []
    for cookies in [browser_mark(victim), {}, {"qorva_browser": ""}]:
        answer = httpx.post(route, content=code, cookies=cookies)
        assert answer.status_code == 403 and "set-cookie" not in answer.headers, cookies

    # This browser, behind a proxy on this machine that says the browser came over https, and
    # names the host without the port the browser used.
    answer = httpx.post(
        route,
        content=code,
        headers={
            "X-Forwarded-Proto": "https",
            "Origin": "https://127.0.0.1:8443",
            "Host": "127.0.0.1",
        },
        cookies=mine,
    )
    assert answer.status_code == 204
    name, *attributes = [part.strip() for part in answer.headers["set-cookie"].split(";")]
    token = name.removeprefix("qorva_login=")
    [login] = records.rows("select token_digest from users_logins")
    assert hashlib.sha256(token.encode()).hexdigest() == login["token_digest"]
    assert {a.lower() for a in attributes} >= {"httponly", "samesite=strict", "secure", "path=/"}
    # The database keeps neither the code nor the token in the clear.
    for row in records.rows("select code_digest, sealed from users_login_handoffs"):
        assert row["code_digest"] != code and token.encode() not in bytes(row["sealed"])

    for body in [code, "", "x" * len(code), code[:-1], "x" * 5000]:  # used, empty, wrong, long
        answer = httpx.post(route, content=body, cookies=mine)
        assert answer.status_code in (403, 413) and "set-cookie" not in answer.headers, body
