"""The profile page: a user's own name, login, default dashboard and password."""

import pytest
from utils.library.login import checkPassword

from .conftest import button, open_page, session_user, texts

SAVE = ":material/save:"


@pytest.fixture
def ana(records):
    id = records.user("ana@x.com", password="antiga", fullname="Ana")
    return id


def profile(records, id):
    return open_page("pages/profile.py", session_user(records, id))


def fill(at, name=None, login=None, first="", second=""):
    if name is not None:
        at.text_input[0].input(name)
    if login is not None:
        at.text_input[1].input(login)
    at.text_input[2].input(first)
    at.text_input[3].input(second)
    button(at, SAVE).click()
    return at.run()


@pytest.mark.parametrize(
    "first, second, error, password",
    [
        ("", "", [], "antiga"),
        ("nova", "nova", [], "nova"),
        (" ", " ", [], " "),
        ("nova", "outra", ["Senha divergente"], "antiga"),
    ],
)
def test_a_save_keeps_the_profile_and_changes_the_password_only_when_confirmed(
    records, ana, first, second, error, password
):
    at = profile(records, ana)
    assert texts(at.title) == ['Perfil do usuário "Ana"']
    before = dict(at.session_state["user_data"])
    fill(at, name="Ana Souza", login="ana.souza@x.com", first=first, second=second)
    assert texts(at.error) == error
    row = records.account(ana)
    assert (row["fullname"], row["login"], row["dashboarddefault_id"]) == (
        "Ana Souza",
        "ana.souza@x.com",
        None,
    )
    assert checkPassword(password, row["password"])
    assert at.session_state["role"] == "ana.souza@x.com"
    after = at.session_state["user_data"]
    assert after["fullname"] == "Ana Souza" and after["login"] == "ana.souza@x.com"
    assert (after["logindate"], after["ip_address"]) == (before["logindate"], before["ip_address"])


def test_the_default_dashboard_is_chosen_among_the_users_dashboards(records, ana):
    sales = records.dashboard("Vendas", "Comercial")
    records.dashboard("Fechado", "Comercial")
    records.grant(sales, user=ana)
    at = profile(records, ana)
    [choice] = at.selectbox
    assert choice.value is None and choice.placeholder == "Selecione o dashboard"
    assert choice.options == ["Vendas (Comercial)", "Nenhum"]
    choice.select_index(0)
    fill(at)
    assert records.account(ana)["dashboarddefault_id"] == sales
    assert at.session_state["user_data"]["dashboarddefault_id"] == sales

    at = profile(records, ana)
    assert at.selectbox[0].value == sales
    at.selectbox[0].select_index(1)
    fill(at)
    assert records.account(ana)["dashboarddefault_id"] is None


def test_a_default_dashboard_no_longer_offered_is_not_preselected(records, ana):
    gone = records.dashboard("Retirado", "Comercial")
    records.run("update users set dashboarddefault_id = %s where id = %s", (gone, ana))
    at = profile(records, ana)
    assert not at.exception
    assert at.selectbox[0].value is None


def test_a_taken_login_changes_nothing(records, ana):
    records.user("bia@x.com")
    at = profile(records, ana)
    fill(at, name="Outra", login="BIA@x.com", first="nova", second="nova")
    assert not at.exception and texts(at.error) == ["Identificação já em uso"]
    row = records.account(ana)
    assert (row["login"], row["fullname"]) == ("ana@x.com", "Ana")
    assert checkPassword("antiga", row["password"])
    assert at.session_state["role"] == "ana@x.com"
