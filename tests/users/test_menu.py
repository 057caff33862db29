"""The menu module: who may open which dashboard, opening one, and the navigation."""

from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

from .conftest import open_page, session_user, texts

APPS = Path(__file__).resolve().parent / "apps"


def permitted(records, user_id, role=None):
    """The `_dash_permissions` frame that a welcome page run of this user leaves."""
    at = open_page("pages/welcome.py", session_user(records, user_id))
    assert not at.exception, at.exception
    return at.session_state["_dash_permissions"]


@pytest.fixture
def board(records):
    """Dashboards of every kind of access, and the people they are for."""
    ana = records.user("ana@x.com", fullname="Ana")
    bia = records.user("bia@x.com", fullname="Bia")
    boss = records.user("chefe@x.com", "superadmin", fullname="Chefe")
    team = records.group("Vendas", ana)
    ids = {
        "public": records.dashboard("Aberto", "Geral", public=True),
        "mine": records.dashboard("Meu", "Pessoal"),
        "team": records.dashboard("Equipe", "Comercial", primary=True),
        "other": records.dashboard("Alheio", "Comercial"),
        "hidden": records.dashboard("#Rascunho", "Geral", public=True),
    }
    records.grant(ids["mine"], user=ana)
    records.grant(ids["team"], group=team)
    records.grant(ids["other"], user=bia)
    return ids, {"ana": ana, "bia": bia, "boss": boss}


def test_grants_decide_the_list(records, board):
    ids, people = board
    frame = permitted(records, people["ana"])
    assert list(frame.columns[:4]) == ["id", "nome", "groupname", "primarydash"]
    assert set(frame["id"]) == {ids["public"], ids["mine"], ids["team"]}
    assert bool(frame.set_index("id").loc[ids["team"], "primarydash"]) is True
    assert set(permitted(records, people["bia"])["id"]) == {ids["public"], ids["other"]}
    assert set(permitted(records, people["boss"])["id"]) == set(ids.values()) - {ids["hidden"]}


def test_favourites_come_first(records, board):
    ids, people = board
    records.run(
        "insert into param (key, value) values (%s, '1')",
        (f"user_fav_{people['ana']}_{ids['public']}",),
    )
    frame = permitted(records, people["ana"])
    assert frame["id"].iloc[0] == ids["public"]


def test_the_welcome_page_lists_by_group(records, board):
    _, people = board
    at = open_page("pages/welcome.py", session_user(records, people["ana"]))
    assert texts(at.subheader) == ["Comercial", "Geral", "Pessoal"]
    assert {b.label for b in at.button} >= {"Aberto", "Meu", "Equipe"}
    assert "Alheio" not in {b.label for b in at.button}


def test_welcome_code_runs(records, board):
    _, people = board
    records.run(
        "insert into param (key, value) values ('sys_init_welcome', 'st.info(\"Bem-vindo!\")')"
    )
    at = open_page("pages/welcome.py", session_user(records, people["ana"]))
    assert "Bem-vindo!" in texts(at.info)


@pytest.mark.parametrize(
    "request_id, params, cached",
    [
        (7, None, {"dashboardcache_row_7": {"id": 7}, "dashboardcache_code_7": "code"}),
        (
            "vendas",
            {"ano": "2025"},
            {"dashboardcache_row_vendas": {"id": 9}, "dashboardcache_code_9": "c"},
        ),
    ],
)
def test_opening_a_dashboard_asks_the_viewer_for_it_afresh(request_id, params, cached):
    at = AppTest.from_file(str(APPS / "open_dash.py"), default_timeout=60)
    at.session_state["request"] = (request_id, params)
    for key, value in cached.items():
        at.session_state[key] = value
    at.session_state["first_load"] = False
    at.run()
    assert not at.exception
    assert at.session_state["switched_to"] == "pages/dash.py"
    assert at.session_state["boardcodegen"] == request_id
    assert at.session_state["boardcodegen_params"] == (params or {})
    assert at.session_state["first_load"] is True
    assert not any(key in at.session_state for key in cached)
    assert "parent_dash" not in at.session_state


@pytest.mark.parametrize(
    "kind, administration", [("user", False), ("developer", True), ("admin", True)]
)
def test_the_menu_offers_administration_to_staff(records, kind, administration):
    person = records.user("p@x.com", kind, fullname="Pessoa")
    at = open_page("pages/welcome.py", session_user(records, person))
    labels = {link.label for link in at.get("page_link")}
    assert {"Início", "Perfil"} <= labels
    assert ("Usuários" in labels) is administration


def test_without_a_login_the_menu_leads_to_the_login_screen(records):
    records.user("superadmin", "superadmin", password="x")
    at = open_page("pages/profile.py")
    assert [i.label for i in at.text_input][0] == ":material/person: Identificação"


def test_logging_out_empties_the_session(records):
    person = records.user("p@x.com", fullname="Pessoa", password="x")
    records.user("superadmin", "superadmin", password="x")
    at = open_page("pages/welcome.py", session_user(records, person))
    [logout] = [b for b in at.button if b.label == ":material/logout: Sair"]
    logout.click()
    at.run()
    assert "role" not in at.session_state and "user_data" not in at.session_state
    assert [i.label for i in at.text_input][0] == ":material/person: Identificação"


@pytest.mark.parametrize("stored", ["true", "True", "false", None])
def test_the_menu_follows_the_sidebar_setting(records, stored):
    person = records.user("p@x.com", "admin", fullname="Pessoa")
    if stored is not None:
        records.run("insert into param (key, value) values ('sys_menu_sidebar', %s)", (stored,))
    try:
        at = open_page("pages/welcome.py", session_user(records, person))
        in_sidebar = {link.label for link in at.sidebar.get("page_link")}
        assert ("Usuários" in in_sidebar) is (stored in ("true", "True"))
    finally:
        records.run("delete from param where key = 'sys_menu_sidebar'")


def test_names_show_as_typed(records):
    """A name or login with markup shows its marks: escaped, with no mark left to open a link."""
    name, login = "*Ana* [site](http://x.com) :material/home:", "ana@x.com"
    person = records.user(login, "admin", fullname=name)
    records.run("insert into param (key, value) values ('sys_menu_sidebar', 'true')")
    try:
        at = open_page("pages/welcome.py", session_user(records, person))
        shown = [m.value for m in at.sidebar.markdown] + [c.value for c in at.sidebar.caption]
    finally:
        records.run("delete from param where key = 'sys_menu_sidebar'")

    def plain(text):
        return text.replace("\u2060", "").replace("\\", "")

    for typed in (name, login):
        [text] = [t for t in shown if plain(t) in (typed, f"**{typed}**")]
        bare = text.replace("\u2060", "").removeprefix("**").removesuffix("**")
        assert all(bare[i - 1] == "\\" for i, c in enumerate(bare) if c in "*[]():@.")
        assert "www." not in text and "@" not in text.replace("\u2060\\@", "")
