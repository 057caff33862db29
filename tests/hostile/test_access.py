"""Every page, for a visitor and for each user type: admitted or refused as the page's rule says.

A refused session sees the application's menu and the refusal, nothing of the page before it,
and no table changes; a visitor sees the login screen (in place, on a protected dashboard)."""

import pytest
from harness import open_app

from .conftest import TYPES, drawn, unchanged

STAFF = ("developer", "admin", "superadmin")
EVERYONE = TYPES
ADMIN_REFUSAL = (
    "warning",
    "Ops! Somente administradores e desenvolvedores podem acessar essa página.",
)
DASHBOARD_REFUSAL = [
    ("title", "Ops!!! Sinto muito. Você não tem permissão para acessar esse conteúdo."),
    ("header", "Contate o adminstrador do sistema."),
    ("button", ":material/home:"),
]
TITLE_ROW = [("<flex_container>", "")] + [("<column>", "")] * 7  # the editor's, made first
WELCOME = ("title", "Olá, {fullname}")


# page: who is admitted, what the others see after the menu, a mark of the admitted page
PAGES = {
    "main.py": (EVERYONE, None, WELCOME),
    "pages/menu.py": (EVERYONE, None, WELCOME),
    "pages/welcome.py": (EVERYONE, None, WELCOME),
    "pages/profile.py": (EVERYONE, None, ("title", 'Perfil do usuário "{fullname}"')),
    "pages/board_console.py": (STAFF, [ADMIN_REFUSAL], ("header", "Dashboards")),
    "pages/reports.py": (STAFF, [ADMIN_REFUSAL], ("header", "Relatórios")),
    "pages/tasks.py": (STAFF, [ADMIN_REFUSAL], ("header", "Cadastro de tarefas")),
    "pages/triggers.py": (STAFF, [ADMIN_REFUSAL], ("header", "Triggers")),
    "pages/dyntypes.py": (STAFF, [ADMIN_REFUSAL], ("header", "Tipos de dados")),
    "pages/dyndata.py": (STAFF, [ADMIN_REFUSAL], ("header", "Manutenção da base de dados")),
    "pages/packages.py": (STAFF, [ADMIN_REFUSAL], ("header", "Packages")),
    "pages/users.py": (STAFF, [ADMIN_REFUSAL], ("header", "Usuários")),
    "pages/groups.py": (STAFF, [ADMIN_REFUSAL], ("header", "Grupos de usuários")),
    "pages/sessions.py": (STAFF, [ADMIN_REFUSAL], ("button_group", "Sessions")),
    "pages/settings.py": (STAFF, [("error", "Ops! Permissão negada")], ("title", "Configurações")),
    "pages/widget_studio.py": (
        STAFF,
        [("warning", "Ops! Permission denied")],
        ("header", ":material/draw: Choose what you want to edit.."),
    ),
    # a protected dashboard granted to nobody: only a super-administrator opens it
    "pages/dash.py": (("superadmin",), DASHBOARD_REFUSAL, ("markdown", "painel aberto")),
}


class NoOtherSessions:
    """The session viewer's runtime in AppTest: a server with no other session."""

    def list_sessions(self):
        return []


@pytest.fixture
def runtime_without_sessions(monkeypatch):
    from streamlit.runtime import Runtime

    real = Runtime.instance.__func__

    def instance(cls):
        runtime = real(cls)
        runtime._session_mgr = NoOtherSessions()
        return runtime

    monkeypatch.setattr(Runtime, "instance", classmethod(instance))


def is_shortcut(element) -> bool:
    """The Ctrl+S script and its mark, which the menu draws on every page after the navigation."""
    return element[0] == "html" and element[1].startswith("<span data-qorva-hotkey hidden></span>")


def split_menu(at, page):
    """What the page drew after the menu, and the menu as drawn in the main area and side bar."""
    main = [element for element in drawn(at.main) if not is_shortcut(element)]
    if page == "pages/widget_studio.py":  # the title row, then the menu in the side bar
        assert main[: len(TITLE_ROW)] == TITLE_ROW
        return main[len(TITLE_ROW) :], [], drawn(at.sidebar)
    end = main.index(("divider", "---")) + 1
    return main[end:], main[:end], drawn(at.sidebar)


@pytest.fixture
def menus(world):
    """The menu each user sees, as the welcome page draws it, on top and in the side bar."""
    made = {}

    def of(user, where):
        if (user["type"], where) not in made:
            if where == "sidebar":
                world.rows("insert into param (key, value) values ('sys_menu_sidebar', 'true')")
            try:
                at = open_app("pages/welcome.py", user)
            finally:
                world.rows("delete from param where key = 'sys_menu_sidebar'")
            if where == "sidebar":
                made[user["type"], where] = ([], drawn(at.sidebar))
            else:
                made[user["type"], where] = split_menu(at, "pages/welcome.py")[1:]
        return made[user["type"], where]

    return of


@pytest.fixture
def login_screen(world):
    return drawn(open_app().main)


@pytest.mark.parametrize("kind", (None,) + TYPES)
@pytest.mark.parametrize("page", PAGES)
def test_who_enters_each_page(world, menus, login_screen, runtime_without_sessions, page, kind):
    admitted, refusal, mark = PAGES[page]
    dashboard = world.insert(
        "dashboard",
        name="Painel",
        groupname="G",
        public=False,
        dashboardcode="st.write('painel aberto')",
    )
    query = {"dashboard_id": str(dashboard)} if page == "pages/dash.py" else {}
    user = world.people[kind] if kind else None
    before = world.tables()

    at = open_app(None if page == "main.py" else page, user, query=query)
    assert not at.exception, [e.value for e in at.exception]

    if user is None:
        shown = drawn(at.main)
        if page == "pages/dash.py":  # the login form in the middle of three columns
            middle = [("<flex_container>", ""), ("<column>", ""), ("<column>", "")]
            assert shown == middle + login_screen + [("<column>", "")]
        else:
            assert shown == login_screen
        assert drawn(at.sidebar) == []
        assert "role" not in at.session_state
        unchanged(world, before)
        return

    if page == "pages/dash.py":  # the viewer draws no menu; its side bar comes after the rule
        own, menu, side = drawn(at.main), ([], []), drawn(at.sidebar)
    else:
        own, top, side = split_menu(at, page)
        menu = menus(user, "sidebar" if page == "pages/widget_studio.py" else "top")
        assert top == menu[0] and side[: len(menu[1])] == menu[1]
    if kind in admitted:
        assert (mark[0], mark[1].format(**user)) in own + side
        assert not set(own) & set(refusal or [])
    else:
        assert own == refusal
        assert side == menu[1]
        unchanged(world, before)


# what is stored of the account meanwhile, and what its open tab shows on the next run
MEANWHILE = {
    "deactivated": ("update users set active = false where id = %s", None),
    "demoted": ("update users set type = 'user' where id = %s", "refusal"),
    "promoted": ("update users set type = 'superadmin' where id = %s", "page"),
}
STAFF_PAGES = [page for page, (admitted, _, _) in PAGES.items() if admitted == STAFF]


@pytest.mark.parametrize("meanwhile", MEANWHILE)
@pytest.mark.parametrize("page", STAFF_PAGES)
def test_an_open_tab_follows_the_account_as_stored(
    world, login_screen, runtime_without_sessions, page, meanwhile
):
    developer = world.people["developer"]
    world.insert("dashboard", name="Painel", groupname="G", public=False)  # for the editor
    at = open_app(page, developer)
    own, _, side = split_menu(at, page)
    assert PAGES[page][2] in own + side

    statement, shows = MEANWHILE[meanwhile]
    world.run(statement, (developer["id"],))
    before = world.tables()
    at.run()
    assert not at.exception, [e.value for e in at.exception]
    if shows is None:  # the session is a visitor's: the login screen
        assert drawn(at.main) == login_screen and "role" not in at.session_state
    else:
        own, _, side = split_menu(at, page)
        assert own == PAGES[page][1] if shows == "refusal" else PAGES[page][2] in own + side
    unchanged(world, before)


# how a login ends under an open tab: the account, or only this session's remembered login (a
# logout in another tab of the same browser, a ban in the session viewer, a new password)
ENDED = {
    "deactivated": "update users set active = false where id = %(id)s",
    "logged out elsewhere": "delete from users_logins where token_digest = %(digest)s",
}
MENU_PAGES = [page for page in PAGES if page not in ("main.py", "pages/menu.py", "pages/dash.py")]


@pytest.fixture
def welcome_probe(world, tmp_path):
    """Welcome code that leaves a trace each time it runs; gives the trace's path."""
    trace = tmp_path / "welcome"
    world.run(
        "insert into param (key, value) values ('sys_init_welcome', %s) "
        "on conflict (key) do update set value = excluded.value",
        (f"open({str(trace)!r}, 'a').write('x')",),
    )
    yield trace
    world.run("delete from param where key = 'sys_init_welcome'")


@pytest.mark.parametrize("ended", ENDED)
@pytest.mark.parametrize("page", MENU_PAGES)
def test_every_page_of_the_menu_ends_an_ended_login(
    world, login_screen, runtime_without_sessions, welcome_probe, page, ended
):
    developer = world.people["developer"]  # admitted to every one of them
    digest = "d" * 64
    world.run(
        "insert into users_logins (token_digest, users_id, logindate, expires_at) "
        "values (%s, %s, now(), now() + interval '1 day')",
        (digest, developer["id"]),
    )
    trace = welcome_probe
    world.insert("dashboard", name="Painel", groupname="G", public=False)
    at = open_app(page, developer, state={"_login_digest": digest})
    own, _, side = split_menu(at, page)
    assert PAGES[page][2][1].format(**developer) in [text for _, text in own + side]
    trace.unlink(missing_ok=True)

    world.run(ENDED[ended], {"id": developer["id"], "digest": digest})
    at.run()
    assert not at.exception, [e.value for e in at.exception]
    assert drawn(at.main) == login_screen and "role" not in at.session_state
    assert not trace.exists()  # the welcome code did not run for the ended login
