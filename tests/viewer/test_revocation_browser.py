"""An open dashboard tab after its access was taken away: the next interaction gets the refusal
or the login form, never fresh data; and a remembered login ended by a new password, a
deactivation or a ban signs in no more."""

import re
from collections.abc import Callable
from typing import NamedTuple

import pytest
from browser.browsing import press, screenshot, sign_in, wait_idle
from harness import AppProcess, browser, fresh_pages  # noqa: F401 (browser: a fixture)
from playwright.sync_api import Page, expect

from .test_viewer_browser import PASSWORD, WEB, account, main_text, open_dashboard

pytestmark = pytest.mark.browser

CODE = "st.button('De novo')\nst.write('conteúdo restrito')"
REFUSED = "Ops!!! Sinto muito. Você não tem permissão para acessar esse conteúdo."
fresh = fresh_pages(1366, 900)


@pytest.fixture(scope="module")
def served(installation, tmp_path_factory):
    """A server of this module's own: its bans end sessions that other modules' tests hold."""
    with AppProcess(WEB, installation.home, tmp_path_factory.mktemp("revoked") / "app.log") as app:
        yield app.base


def ban_in_session_viewer(board, served, page_of_admin: Page, victim, chief=None, meanwhile=None):
    """Signs in as `chief` (a new super-administrator when None), chooses the victim's session
    in the session viewer, runs `meanwhile` and presses the ban."""
    from utils.library.login import hashPassword

    chief = chief or account(board, "superadmin")
    board.run("update users set password = %s where id = %s", (hashPassword(PASSWORD), chief["id"]))
    page = page_of_admin
    page.goto(served)
    wait_idle(page)
    sign_in(page, chief["login"], PASSWORD)
    page.goto(f"{served}/sessions")
    wait_idle(page)
    page.get_by_role("combobox", name="Sessão").click()
    page.keyboard.type(victim["fullname"])  # the list shows a few sessions at a time
    page.get_by_role("option", name=re.compile(re.escape(victim["fullname"]))).first.click()
    wait_idle(page)
    screenshot(page, "viewer_ban_chosen_session")
    if meanwhile:
        meanwhile()
    press(page, page.get_by_role("button", name=re.compile("Banir a sessão escolhida")))
    return page


REVOCATIONS = {
    "grant": ("delete from dashboard_security where users_id = %s", REFUSED),
    "deactivation": ("update users set active = false where id = %s", "Identificação"),
    "new password": ("delete from users_logins where users_id = %s", "Identificação"),
}


def press_again(page: Page):
    # After a sign-in the page may run once more (the login's cookie is traded in its own run):
    # a press made before that has ended can be lost on a slow machine.
    wait_idle(page)
    if page.get_by_role("button", name="De novo").count():
        page.get_by_role("button", name="De novo").click()
    wait_idle(page)


def granted_tab(board, served, fresh):
    """A restricted dashboard granted to a plain user, open in a browser tab of theirs."""
    dashboard = board.dashboard("Restrito", code=CODE)
    ana = account(board)
    board.grant(dashboard, ana["id"])
    page = fresh()
    open_dashboard(page, served, dashboard, ana)
    return dashboard, ana, page


class Part(NamedTuple):
    code: str | None  # None: a generated fragment, a button widget with the fragment parameter
    inside: object  # what the part shows
    before: Callable  # done once before the revocation: it shows the part and writes TRACE
    after: Callable  # the next interaction after the revocation
    writes: bool = True


# The parts of a dashboard that run without the page around them: a fragment's rerun, a dialog's,
# a timed fragment's tick and a callback. TRACE is the file that a press writes.
MARK = "open(TRACE, 'a').write('x')"
PARTS = {
    "fragment": Part(
        "@st.fragment\n"
        "def parte():\n"
        f"    st.button('No fragmento', on_click=lambda: {MARK})\n"
        "    st.write('dentro do fragmento')\n"
        "parte()",
        "dentro do fragmento",
        lambda page: press(page, page.get_by_role("button", name="No fragmento")),
        lambda page: page.get_by_role("button", name="No fragmento").click(),
    ),
    "dialog": Part(
        "@st.dialog('Janela')\n"
        "def janela():\n"
        f"    st.button('Na janela', on_click=lambda: {MARK})\n"
        "    st.write('dentro da janela')\n"
        "if st.button('Abrir'):\n"
        "    janela()",
        "dentro da janela",
        lambda page: (
            press(page, page.get_by_role("button", name="Abrir")),
            press(page, page.get_by_role("dialog").get_by_role("button", name="Na janela")),
        ),
        lambda page: page.get_by_role("dialog").get_by_role("button", name="Na janela").click(),
    ),
    "timed fragment": Part(
        "import itertools\n"
        "ticks = itertools.count()\n"
        "@st.fragment(run_every=1)\n"
        "def relogio():\n"
        "    st.write(f'tique {next(ticks)}')\n"
        "relogio()",
        re.compile("^tique"),
        # It has ticked twice at least: a sign-in that settles on a slow machine takes ticks.
        lambda page: expect(
            main_text(page, re.compile(r"^tique ([2-9]|[1-9]\d+)$"))
        ).to_be_visible(),
        lambda page: None,  # its next tick
        writes=False,
    ),
    "callback": Part(
        f"st.button('Marcar', on_click=lambda: {MARK})",
        "conteúdo restrito",
        lambda page: press(page, page.get_by_role("button", name="Marcar")),
        lambda page: page.get_by_role("button", name="Marcar").click(),
    ),
    "generated fragment": Part(
        None,  # a button widget with the fragment parameter
        "gerado clicado",
        lambda page: press(page, page.get_by_role("button", name="Gerado")),
        lambda page: page.get_by_role("button", name="Gerado").click(),
    ),
}


def runs_meanwhile(page: Page, milliseconds: int) -> int:
    """How many script runs the tab starts in this time, left alone."""
    return page.evaluate(
        """milliseconds => new Promise(done => {
            const app = document.querySelector('[data-testid="stApp"]');
            let runs = 0;
            const watch = new MutationObserver(() => {
                if (app.getAttribute("data-test-script-state") === "running") runs++;
            });
            watch.observe(app, {attributes: true, attributeFilter: ["data-test-script-state"]});
            setTimeout(() => { watch.disconnect(); done(runs); }, milliseconds);
        })""",
        milliseconds,
    )


def parts_dashboard(board, part, trace):
    code = PARTS[part].code
    widgets = [{"name": "texto", "type": "python", "widgetcode": {"code": CODE}}]
    if code is None:
        after = f"{MARK}\nst.write('gerado clicado')".replace("TRACE", repr(str(trace)))
        button = {"label": '"Gerado"', "fragment": "true", "on_click": "", "after": after}
        widgets.append({"name": "gerado", "type": "button", "widgetcode": button})
    else:
        code = code.replace("TRACE", repr(str(trace)))
        widgets.append({"name": "parte", "type": "python", "widgetcode": {"code": code}})
    dashboard = board.dashboard("Partes")
    board.widgets(dashboard, widgets)
    board.publish(dashboard)
    return dashboard


@pytest.mark.parametrize("revocation", REVOCATIONS)
@pytest.mark.parametrize("part", PARTS)
def test_what_runs_without_the_page_loses_its_access_too(
    board, served, fresh, tmp_path, part, revocation
):
    trace = tmp_path / "trace"
    dashboard = parts_dashboard(board, part, trace)
    ana = account(board)
    board.grant(dashboard, ana["id"])
    page = fresh()
    open_dashboard(page, served, dashboard, ana)
    shown_part = PARTS[part]
    shown_part.before(page)
    wait_idle(page)
    expect(page.get_by_text(shown_part.inside).first).to_be_visible()
    if shown_part.writes:
        trace.unlink()  # the part ran, its press wrote

    statement, shown = REVOCATIONS[revocation]
    board.run(statement, (ana["id"],))
    shown_part.after(page)
    refusal = page.get_by_text(REFUSED) if shown == REFUSED else page.get_by_label(shown)
    expect(refusal).to_be_visible()
    wait_idle(page)
    screenshot(page, f"viewer_revoked_{part}_{revocation}".replace(" ", "_"))
    assert page.get_by_text(shown_part.inside).count() == 0
    assert main_text(page, "conteúdo restrito").count() == 0
    assert page.get_by_role("dialog").count() == 0
    assert runs_meanwhile(page, 2500) == 0  # nothing ticks on, nothing reruns in a loop
    assert not trace.exists()


@pytest.mark.parametrize("revocation", REVOCATIONS)
def test_an_open_tab_loses_its_access_on_the_next_interaction(board, served, fresh, revocation):
    dashboard, ana, page = granted_tab(board, served, fresh)
    expect(main_text(page, "conteúdo restrito")).to_be_visible()

    statement, shown = REVOCATIONS[revocation]
    board.run(statement, (ana["id"],))
    press_again(page)
    if shown == REFUSED:
        expect(page.get_by_text(REFUSED)).to_be_visible()
    else:
        expect(page.get_by_label(shown)).to_be_visible()
    assert main_text(page, "conteúdo restrito").count() == 0
    screenshot(page, f"viewer_revoked_{revocation.replace(' ', '_')}")


def test_a_ban_ends_every_login_of_the_account(board, served, fresh):
    dashboard, ana, first = granted_tab(board, served, fresh)
    # A second tab of the same browser: its login comes back from the same cookie.
    second = first.context.new_page()
    open_dashboard(second, served, dashboard)
    expect(main_text(second, "conteúdo restrito")).to_be_visible()

    # A browser of its own, with a cookie of its own: the ban ends the account's every login.
    third = fresh()
    open_dashboard(third, served, dashboard, ana)
    expect(main_text(third, "conteúdo restrito")).to_be_visible()

    ban_in_session_viewer(board, served, fresh(), ana)
    tabs = [first, second, third]
    for page in tabs:
        press_again(page)
    # The banned tab is disconnected; the others get the login form on their interaction.
    assert sum(page.get_by_label("Identificação").count() for page in tabs) >= 2
    for page in tabs:
        page.reload()
        wait_idle(page)
        expect(page.get_by_label("Identificação")).to_be_visible()
        assert main_text(page, "conteúdo restrito").count() == 0


def test_the_tab_names_a_protected_dashboard_only_to_those_who_may_open_it(board, served, fresh):
    dashboard = board.dashboard("Folha Secreta", code=CODE)
    ana, bia = account(board), account(board)
    board.grant(dashboard, ana["id"])
    page = fresh()
    open_dashboard(page, served, dashboard)
    expect(page.get_by_label("Identificação")).to_be_visible()
    assert "Folha Secreta" not in page.title()
    open_dashboard(page, served, dashboard, ana)
    expect(main_text(page, "conteúdo restrito")).to_be_visible()
    expect(page).to_have_title(re.compile("Folha Secreta"))
    other = fresh()
    open_dashboard(other, served, dashboard, bia)
    expect(other.get_by_text(REFUSED)).to_be_visible()
    assert "Folha Secreta" not in other.title()


def test_a_demoted_administrator_bans_no_one(board, served, fresh):
    dashboard, ana, victim = granted_tab(board, served, fresh)
    account(board, "superadmin")  # past the first start
    chief = account(board, "admin")

    def demoted():
        board.run("update users set type = 'user' where id = %s", (chief["id"],))

    page = ban_in_session_viewer(board, served, fresh(), ana, chief, demoted)
    # The press reruns the session list alone: asked again, the page refuses before it.
    refusal = "Ops! Somente administradores e desenvolvedores podem acessar essa página."
    expect(page.get_by_text(refusal)).to_be_visible()
    assert board.rows("select * from users_logins where users_id = %s", (ana["id"],))
    press_again(victim)
    expect(main_text(victim, "conteúdo restrito")).to_be_visible()
