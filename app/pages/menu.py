"""The application's navigation, and the dashboards a user may open.

`menu()` draws the menu at the top of the page (in the side bar with `menu("sidebar")`, or
when the setting sys_menu_sidebar is "true"); a session without a login, after trying the
browser's cookie, goes to the login screen instead. Opened as a page of its own, this file
leads home.
"""

import base64
from dataclasses import dataclass
from functools import cache
from pathlib import Path

import streamlit as st
from utils.library.cookie import getSessionUser, logout, write_cookie
from utils.library.db import Db
from utils.library.imagestore import get_imagelog_base64
from utils.library.param import get_Param

APP = Path(__file__).resolve().parent.parent
STAFF = frozenset({"admin", "superadmin", "developer"})


@dataclass(frozen=True)
class Entry:
    page: str
    label: str
    icon: str


# The administration pages, in menu order; a page shows once its script is there.
ADMINISTRATION = (
    Entry("pages/board_console.py", "Dashboards", ":material/dashboard:"),
    Entry("pages/widget_studio.py", "Editor de widgets", ":material/widgets:"),
    Entry("pages/reports.py", "Relatórios", ":material/description:"),
    Entry("pages/tasks.py", "Tarefas", ":material/task_alt:"),
    Entry("pages/triggers.py", "Gatilhos", ":material/bolt:"),
    Entry("pages/dyntypes.py", "Tipos dinâmicos", ":material/schema:"),
    Entry("pages/dyndata.py", "Dados dinâmicos", ":material/table_view:"),
    Entry("pages/packages.py", "Pacotes", ":material/inventory_2:"),
    Entry("pages/users.py", "Usuários", ":material/person:"),
    Entry("pages/groups.py", "Grupos de usuários", ":material/group:"),
    Entry("pages/sessions.py", "Sessões", ":material/monitor_heart:"),
    Entry("pages/settings.py", "Configurações", ":material/settings:"),
)
HOME = Entry("pages/welcome.py", "Início", ":material/home:")
PROFILE = Entry("pages/profile.py", "Perfil", ":material/account_circle:")
LOGIN = "main.py"

PERMISSION_COLUMNS = ["id", "nome", "groupname", "primarydash", "favorito"]


def _present(entries):
    return [entry for entry in entries if (APP / entry.page).is_file()]


def _link(entry: Entry):
    st.page_link(entry.page, label=entry.label, icon=entry.icon, width="stretch")


def _in_sidebar(where) -> bool:
    if where == "sidebar":
        return True
    return str(get_Param("sys_menu_sidebar", "false")).strip().lower() == "true"


def _logout_button(key: str):
    if st.button(":material/logout: Sair", key=key, width="stretch"):
        logout()
        st.switch_page(LOGIN)


_STYLE = Path(__file__).with_name("menu.css").read_text(encoding="utf-8")


_JOIN = "\u2060"  # a word joiner: invisible, it keeps the framework from making a link of the text


def literal(text) -> str:
    """A user's own text as the framework's markdown shows it: every punctuation mark escaped, and
    the marks that start a link (an e-mail's "@", "www.", "http:") kept apart, so a name or an e-mail
    login shows as typed, never as a link, an emphasis or an icon."""
    return "".join(
        (_JOIN if c in "@.:" else "") + "\\" + c
        if c.isascii() and not c.isalnum() and not c.isspace()
        else c
        for c in str(text)
    )


def _draw_top(user: dict, administration):
    st.html(f"<style>{_STYLE}</style>")
    name = literal(user.get("fullname") or user.get("login") or "")
    # "Administração" needs its column whole beside a side bar, at 1366 pixels too.
    widths = [1.2, 2.4, 4.2, 2.2] if administration else [1.2, 6.6, 2.2]
    columns = st.columns(widths, vertical_alignment="center")
    with columns[0]:
        _link(HOME)
    if administration:
        with columns[1], st.popover("Administração", icon=":material/tune:", width="stretch"):
            for entry in administration:
                _link(entry)
    with columns[-1], st.popover(name, icon=":material/account_circle:", width="stretch"):
        st.caption(literal(user.get("login") or ""))
        _link(PROFILE)
        _logout_button("menu_logout")
    st.divider()


def _draw_sidebar(user: dict, administration):
    with st.sidebar:
        st.markdown(f"**{literal(user.get('fullname') or user.get('login') or '')}**")
        st.caption(literal(user.get("login") or ""))
        _link(HOME)
        if administration:
            st.caption("Administração")
            for entry in administration:
                _link(entry)
        st.divider()
        _link(PROFILE)
        _logout_button("menu_sidebar_logout")


@cache
def _logo() -> bytes:
    """The logo's PNG file as it is stored: given as an image, the framework would encode
    it again on every run of every page."""
    return base64.b64decode(get_imagelog_base64())


def menu(where=None):
    """Draws the navigation for the session user; without a login, goes to the login screen.

    First the session user is brought in line with the account as stored now, on every run of
    every page that draws the menu: a login ended meanwhile (a deactivation, a ban, a new
    password, a logout in another tab) leads to the login screen, a changed type counts at
    once. The access check a page left is replaced with the logged-in one; a page of a narrower
    rule then leaves its own."""
    from utils.library.login import settleLogin  # the login module imports this one

    write_cookie()
    getSessionUser()
    settleLogin()
    user = st.session_state.get("user_data")
    if st.session_state.get("role") is None or not user:
        st.switch_page(LOGIN)
    administration = _present(ADMINISTRATION) if user.get("type") in STAFF else []
    st.logo(_logo(), size="large")
    if _in_sidebar(where):
        _draw_sidebar(user, administration)
    else:
        _draw_top(user, administration)
    hotkey()


def _unauthenticated_menu():
    """What a visitor without a login sees of the navigation: the way to the login screen."""
    write_cookie()
    with st.sidebar:
        st.page_link(LOGIN, label="Entrar", icon=":material/login:", width="stretch")


def buscaDashboards():
    """The dashboards the session user may open, kept under `_dash_permissions` and returned.

    Public dashboards, those granted to the user and those granted to a group of the user; a
    super-administrator gets them all. Dashboards whose name starts with "#" are left out.
    Favourites come first, then by group and name."""
    user = st.session_state.get("user_data") or {}
    user_id = user.get("id")
    everything = user.get("type") == "superadmin"
    if user_id is None:
        user_id, everything = -1, False
    frame = Db(
        "select d.id, d.name as nome, d.groupname, coalesce(d.primarydash, false) as primarydash, "
        "coalesce(f.value = '1', false) as favorito "
        "from dashboard d "
        "left join param f on f.key = 'user_fav_' || cast(:user_id as varchar) || '_' || d.id::varchar "
        "where coalesce(d.name, '') not like '#%' and ("
        " cast(:everything as boolean) or d.public is true"
        " or exists (select 1 from dashboard_security s"
        "   where s.dashboard_id = d.id and s.users_id = :user_id)"
        " or exists (select 1 from dashboard_security s"
        "   join users_usersgroups m on m.usersgroups_id = s.usersgroups_id"
        "   where s.dashboard_id = d.id and m.users_id = :user_id)) "
        "order by favorito desc, d.groupname, d.name, d.id",
        {"user_id": int(user_id), "everything": everything},
    ).execute()
    frame = frame.reindex(columns=PERMISSION_COLUMNS)
    frame["id"] = frame["id"].astype("int64")
    frame["primarydash"] = frame["primarydash"].astype(bool)
    frame["favorito"] = frame["favorito"].astype(bool)
    st.session_state["_dash_permissions"] = frame
    return frame


def _cached_row_id(row):
    try:
        return row["id"]
    except Exception:
        return getattr(row, "id", None)


def openDash(id, params=None):
    """Opens a dashboard in the viewer with these parameters, freshly loaded."""
    st.session_state["boardcodegen"] = id
    st.session_state["boardcodegen_params"] = dict(params or {})
    st.session_state["first_load"] = True
    row = st.session_state.pop(f"dashboardcache_row_{id}", None)
    numbers = {str(id)}
    if row is not None and _cached_row_id(row) is not None:
        numbers.add(str(_cached_row_id(row)))
    for number in numbers:
        st.session_state.pop(f"dashboardcache_code_{number}", None)
    st.switch_page("pages/dash.py")


_HOTKEY = Path(__file__).with_name("hotkey.js").read_text(encoding="utf-8")


def hotkey():
    """Ctrl+S presses the page's visible shortcut button (drawn with `ui::shortcut_button_in`)."""
    # The mark says the page shown is one of the application's: a dashboard reached from here, in
    # the same tab, draws none, and the shortcut is not for its buttons.
    st.html(
        f"<span data-qorva-hotkey hidden></span><script>{_HOTKEY}</script>",
        unsafe_allow_javascript=True,
    )


if __name__ == "__main__":
    st.switch_page(HOME.page)
