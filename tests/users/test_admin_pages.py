"""The user, group and session pages: who enters, what the grid lists, what may be saved."""

from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest
from utils.library.login import checkPassword

from .conftest import button, open_page, session_user, texts

USERS_KEY = "_df_utils.library.crud_users"
REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."
PAGES = {
    "pages/users.py": ("Users", "Usuários"),
    "pages/groups.py": ("User Groups", "Grupos de usuários"),
    "pages/sessions.py": ("Log Viewer", None),
}


@pytest.fixture
def people(records):
    return {
        kind: records.user(f"{kind}@x.com", kind, password="antiga", fullname=kind.title())
        for kind in ("user", "developer", "admin", "superadmin")
    }


@pytest.mark.parametrize("page", PAGES)
@pytest.mark.parametrize("kind", ["user", "developer", "admin", "superadmin"])
def test_only_staff_enter_an_administration_page(records, people, page, kind):
    at = open_page(page, session_user(records, people[kind]))
    label, header = PAGES[page]
    assert at.session_state["current_dash"] == label
    if kind == "user":
        assert not at.exception
        assert texts(at.warning) == [REFUSAL]
        assert texts(at.header) == [] and len(at.tabs) == 0
    else:
        assert texts(at.warning) == []
        if header:  # the session viewer needs a real server: its browser test shows it
            assert not at.exception
            assert texts(at.header) == [header]


def listed(at):
    return sorted(at.session_state[USERS_KEY]["Login"])


def record_buttons(at):
    return {b.key.removeprefix(USERS_KEY) for b in at.button if b.key.startswith(USERS_KEY)}


def test_an_admin_manages_plain_users_and_their_own_account(records, people):
    quoted = records.user("o'neil@x.com", "admin", fullname="O'Neil")
    records.user("plain@x.com", "user", fullname="Plain")
    at = open_page("pages/users.py", session_user(records, quoted))
    assert listed(at) == ["o'neil@x.com", "plain@x.com", "user@x.com"]
    assert record_buttons(at) >= {"_btn_new_", "_btn_upd_", "_btn_del_", "_btn_view_"}
    at.button(key=f"{USERS_KEY}_btn_new_").click().run()
    [kind] = [s for s in at.selectbox if s.label == "type"]
    assert kind.options == ["user", "developer", "admin"]


@pytest.mark.parametrize(
    "kind, buttons, types",
    [
        ("developer", {"_btn_refresh_", "_btn_view_"}, None),
        (
            "superadmin",
            {"_btn_refresh_", "_btn_new_", "_btn_upd_", "_btn_del_", "_btn_view_"},
            ["user", "developer", "admin", "superadmin"],
        ),
    ],
)
def test_developers_and_superadmins_see_every_account(records, people, kind, buttons, types):
    at = open_page("pages/users.py", session_user(records, people[kind]))
    assert listed(at) == sorted(f"{k}@x.com" for k in people)
    assert record_buttons(at) == buttons
    if types:
        at.button(key=f"{USERS_KEY}_btn_new_").click().run()
        [choice] = [s for s in at.selectbox if s.label == "type"]
        assert choice.options == types


def password_form(records, session_id, account):
    at = AppTest.from_file(str(Path(__file__).parent / "apps" / "password.py"), default_timeout=60)
    at.session_state["role"] = "x"
    at.session_state["user_data"] = session_user(records, session_id)
    at.session_state["account"] = account
    return at.run()


@pytest.mark.parametrize(
    "who, whose, first, second, error",
    [
        ("admin", "user", "nova", "outra", "Senha divergente"),
        ("admin", "user", "", "", "Informe uma senha"),
        (
            "developer",
            "admin",
            "nova",
            "nova",
            "Somente administradores alteram as senhas de um administrador.",
        ),
        (
            "developer",
            "superadmin",
            "nova",
            "nova",
            "Somente administradores alteram as senhas de um administrador.",
        ),
        ("developer", "user", "nova", "nova", None),
        ("admin", "user", "nova", "nova", None),
        ("superadmin", "admin", "nova", "nova", None),
    ],
)
def test_setting_a_password(records, people, who, whose, first, second, error):
    at = password_form(records, people[who], people[whose])
    at.text_input[0].input(first)
    at.text_input[1].input(second)
    button(at, ":material/save:").click()
    at.run()
    stored = records.account(people[whose])["password"]
    if error:
        assert texts(at.error) == [error]
        assert checkPassword("antiga", stored)
    else:
        assert texts(at.error) == []
        assert checkPassword("nova", stored) and stored.startswith("pbkdf2_sha256$")


def test_the_group_page_lists_groups_by_name(records, people):
    records.group("Vendas")
    records.group("Compras")
    at = open_page("pages/groups.py", session_user(records, people["developer"]))
    frame = at.session_state["_df_utils.library.crud_usersgroups"]
    assert list(frame.columns) == ["Nome", "id"]
    assert list(frame["Nome"]) == ["Compras", "Vendas"]
    assert [t.label for t in at.tabs] == ["Principal", "Usuários", "Dashboards"]
