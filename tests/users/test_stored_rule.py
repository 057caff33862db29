"""Every save on the user and group pages asks the rule of the accounts as stored at that moment:
a row the grid still shows, or a session user, may be older than another administrator's change."""

import pytest
from harness import Grid, stand_in_grid
from utils.library.login import checkPassword

from .conftest import open_page, session_user, texts

USERS_KEY = "_df_utils.library.crud_users"
NOT_MANAGED = "Esta conta não está mais entre as que você administra: ela não é de um usuário."
NO_ADMIN_PASSWORD = "Somente administradores alteram as senhas de um administrador."
GONE = "Sua conta não tem mais acesso a esta página."
PAGE_REFUSED = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


@pytest.fixture
def people(records):
    made = {
        kind: records.user(f"{kind}@x.com", kind, password="antiga", fullname=kind.title())
        for kind in ("user", "developer", "admin", "superadmin")
    }
    made["plain"] = records.user("plain@x.com", "user", password="antiga", fullname="Plain")
    return made


def users_page(monkeypatch, records, who, selected):
    stand_in_grid(monkeypatch, Grid([selected]))
    return open_page("pages/users.py", session_user(records, who))


def save_in_tab(at, label, key=None):
    [tab] = [t for t in at.tabs if t.label == label]
    buttons = [b for b in tab.button if key is None or b.key == key]
    if not buttons:  # a form's submit button
        buttons = [b for b in at.button if b.key and b.key.startswith("FormSubmitter:")]
    buttons[0].click()
    return at.run()


def set_password(at, typed):
    [tab] = [t for t in at.tabs if t.label == "Informar senha"]
    tab.text_input[0].input(typed)
    tab.text_input[1].input(typed)
    return save_in_tab(at, "Informar senha")


def set_api_password(at, typed):
    [tab] = [t for t in at.tabs if t.label == "API"]
    tab.text_input[0].input(typed)
    return save_in_tab(at, "API", "save_bearer")


def bearer(records, id):
    rows = records.rows("select value from param where key = %s", (f"user_bearer_{id}",))
    return rows[0]["value"] if rows else None


@pytest.mark.parametrize(
    "who, promoted_to, refusal",
    [
        ("admin", "superadmin", NOT_MANAGED),
        ("admin", "admin", NOT_MANAGED),
        ("admin", "developer", NOT_MANAGED),
        ("developer", "admin", NO_ADMIN_PASSWORD),
        ("developer", "superadmin", NO_ADMIN_PASSWORD),
    ],
)
def test_passwords_of_an_account_promoted_after_it_was_listed(
    monkeypatch, records, people, who, promoted_to, refusal
):
    target = people["plain"]
    at = users_page(monkeypatch, records, people[who], target)
    records.run("update users set type = %s where id = %s", (promoted_to, target))
    at = set_password(at, "tomada")
    assert refusal in texts(at.error)
    assert checkPassword("antiga", records.account(target)["password"])
    at = set_api_password(at, "tomada")
    assert texts(at.error).count(refusal) == 1
    assert bearer(records, target) is None


def remember(records, id, *digests):
    for digest in digests:
        records.run(
            "insert into users_logins (token_digest, users_id, logindate, expires_at) "
            "values (%s, %s, now(), now() + interval '1 day')",
            (digest, id),
        )


def remembered(records, id):
    rows = records.rows("select token_digest from users_logins where users_id = %s", (id,))
    return sorted(r["token_digest"] for r in rows)


def test_a_plain_users_passwords_are_still_set(monkeypatch, records, people):
    target = people["plain"]
    remember(records, target, "d1", "d2")
    remember(records, people["admin"], "d3")
    at = users_page(monkeypatch, records, people["admin"], target)
    at = set_api_password(at, "segredo")
    assert texts(at.error) == []
    assert checkPassword("segredo", bearer(records, target))
    at = set_password(at, "nova")
    assert texts(at.error) == []
    assert checkPassword("nova", records.account(target)["password"])
    # The reset ends the account's remembered logins, no one else's.
    assert remembered(records, target) == []
    assert remembered(records, people["admin"]) == ["d3"]


@pytest.mark.parametrize(
    "tab, key",
    [
        ("Grupos de usuários", "btn_SalvarGruposUsuarios"),
        ("Dashboards", "bnt_SalvarDashboards"),
        ("Empresas", "bnt_SalvarCompanies"),
    ],
)
def test_grants_of_an_account_promoted_after_it_was_listed(monkeypatch, records, people, tab, key):
    target = people["plain"]
    group = records.group("Vendas", target)
    at = users_page(monkeypatch, records, people["admin"], target)
    records.run("update users set type = 'superadmin' where id = %s", (target,))
    [multi] = [m for t in at.tabs if t.label == tab for m in t.multiselect]
    for option in list(multi.value):
        multi.unselect(option)
    at = save_in_tab(at, tab, key)
    assert texts(at.error) == [NOT_MANAGED]
    held = records.rows("select * from users_usersgroups where users_id = %s", (target,))
    assert [r["usersgroups_id"] for r in held] == [group]


def open_record_form(at, button):
    at.button(key=f"{USERS_KEY}_btn_{button}_").click().run()
    [submit] = [
        b
        for b in at.button
        if b.key and b.key.startswith("FormSubmitter:") and "informarsenha" not in b.key
    ]
    return submit


@pytest.mark.parametrize("button, promoted_to", [("upd", "developer"), ("del", "superadmin")])
def test_the_record_form_refuses_an_account_promoted_after_it_was_listed(
    monkeypatch, records, people, button, promoted_to
):
    target = people["plain"]
    at = users_page(monkeypatch, records, people["admin"], target)
    records.run("update users set type = %s where id = %s", (promoted_to, target))
    submit = open_record_form(at, button)
    at = submit.click().run()
    assert texts(at.error) == [NOT_MANAGED]
    row = records.account(target)
    assert (row["type"], row["login"]) == (promoted_to, "plain@x.com")


def test_an_administrator_demoted_before_the_next_run_is_refused_the_page(
    monkeypatch, records, people
):
    target = people["plain"]
    at = users_page(monkeypatch, records, people["admin"], target)
    records.run("update users set type = 'user' where id = %s", (people["admin"],))
    at = set_password(at, "tomada")
    assert texts(at.warning) == [PAGE_REFUSED] and len(at.tabs) == 0
    assert checkPassword("antiga", records.account(target)["password"])


def test_an_administrator_demoted_while_saving_writes_nothing(monkeypatch, records, people):
    """The demotion lands after the run's own check, before the write: the write's check, on
    the account as stored and locked, refuses."""
    import utils.library.login as login

    target = people["plain"]
    at = users_page(monkeypatch, records, people["admin"], target)
    real = login.hashPassword

    def demoted_meanwhile(password):
        records.run("update users set type = 'user' where id = %s", (people["admin"],))
        return real(password)

    monkeypatch.setattr(login, "hashPassword", demoted_meanwhile)
    at = set_password(at, "tomada")
    assert texts(at.error) == [GONE]
    assert checkPassword("antiga", records.account(target)["password"])


@pytest.mark.parametrize(
    "login, saved",
    [(None, True), ("USER@x.com", False)],  # another account's login: the update fails
    ids=["saved", "refused"],
)
def test_a_deactivation_ends_the_remembered_logins_only_when_saved(
    monkeypatch, records, people, login, saved
):
    target = people["plain"]
    remember(records, target, "d1")
    at = users_page(monkeypatch, records, people["admin"], target)
    submit = open_record_form(at, "upd")
    [active] = [c for c in at.checkbox if c.label == "active"]
    active.uncheck()
    if login:
        [typed] = [t for t in at.text_input if t.label == "login"]
        typed.input(login)
    at = submit.click().run()
    assert bool(texts(at.error)) is not saved
    assert records.account(target)["active"] is not saved
    assert remembered(records, target) == ([] if saved else ["d1"])


def test_a_group_page_save_of_a_deactivated_developer(monkeypatch, records, people):
    group = records.group("Vendas", people["plain"])
    stand_in_grid(monkeypatch, Grid([group]))
    at = open_page("pages/groups.py", session_user(records, people["developer"]))
    records.run("update users set active = false where id = %s", (people["developer"],))
    [multi] = [m for t in at.tabs if t.label == "Usuários" for m in t.multiselect]
    for option in list(multi.value):
        multi.unselect(option)
    at = save_in_tab(at, "Usuários", "btn_SalvarGruposUsuarios")
    assert "role" not in at.session_state  # the account's session ended: the login screen
    assert (
        len(records.rows("select * from users_usersgroups where usersgroups_id = %s", (group,)))
        == 1
    )


def codes_handed_off(records) -> set:
    """The one-time codes waiting now. Those of earlier tests expire meanwhile and go: what a
    step adds is told by the codes, not by their number."""
    return {
        row["code_digest"] for row in records.rows("select code_digest from users_login_handoffs")
    }


def test_a_new_password_on_the_profile_gives_this_browser_a_new_login(records, people):
    import hashlib

    me = people["plain"]
    mine = hashlib.sha256(b"mine").hexdigest()
    remember(records, me, mine, "elsewhere")
    handoffs = codes_handed_off(records)
    at = open_page("pages/profile.py", session_user(records, me), _login_digest=mine)
    at.text_input[2].input("nova")
    at.text_input[3].input("nova")
    [save] = [b for b in at.button if b.label == ":material/save:"]
    at = save.click().run()
    assert texts(at.error) == []
    assert checkPassword("nova", records.account(me)["password"])
    # Neither this browser's old cookie nor another's signs in: one new login, this session's.
    [kept] = remembered(records, me)
    assert kept not in (mine, "elsewhere") and at.session_state["_login_digest"] == kept
    assert len(codes_handed_off(records) - handoffs) == 1  # its code


def test_a_deactivated_account_saves_no_profile(records, people):
    me = people["plain"]
    at = open_page("pages/profile.py", session_user(records, me))
    records.run("update users set active = false where id = %s", (me,))
    at.text_input[0].input("Outro Nome")
    [save] = [b for b in at.button if b.label == ":material/save:"]
    at = save.click().run()
    assert "role" not in at.session_state  # the account's session ended: the login screen
    assert records.account(me)["fullname"] == "Plain"


MARKDOWN_NAME = "**Ana** ![x](http://127.0.0.1:9/x.png) [site](http://127.0.0.1:9/) :red[y]"


def test_names_in_the_tabs_sentences_are_text(monkeypatch, records, people):
    from pages.menu import literal

    target = records.user("md@x.com", "user", fullname=MARKDOWN_NAME)
    at = users_page(monkeypatch, records, people["admin"], target)
    shown = [m.value for m in at.markdown if m.value.startswith(("Altere", "Selecione"))]
    assert len(shown) == 4
    assert all(f'"{literal(MARKDOWN_NAME)}"' in sentence for sentence in shown)
    assert all("![x]" not in sentence for sentence in shown)


def test_a_super_administrator_demoted_meanwhile_creates_no_super_administrator(
    monkeypatch, records, people
):
    records.user("outro@x.com", "superadmin", password="o")  # so the demotion is let through
    at = users_page(monkeypatch, records, people["superadmin"], people["plain"])
    submit = open_record_form(at, "new")
    records.run("update users set type = 'admin' where id = %s", (people["superadmin"],))
    [login] = [t for t in at.text_input if t.label == "login"]
    login.input("chefe2@x.com")
    [kind] = [s for s in at.selectbox if s.label == "type"]
    kind.select("superadmin")
    at = submit.click().run()
    assert "Somente o super administrador cria super administradores." in texts(at.error)
    assert records.rows("select * from users where login = 'chefe2@x.com'") == []


@pytest.mark.parametrize("whose", ["own", "another's"])
def test_a_new_password_on_the_users_page_gives_this_browser_a_new_login(records, people, whose):
    # Setting one's own password on the users page is the profile's change made elsewhere: this
    # browser stays signed in on a new login, and every earlier one ends.
    import hashlib

    from .test_admin_pages import password_form

    me = people["superadmin"]
    account = me if whose == "own" else people["plain"]
    mine = hashlib.sha256(b"mine").hexdigest()
    remember(records, me, mine, "my other browser")
    if account != me:
        remember(records, account, "theirs")
    handoffs = codes_handed_off(records)
    at = password_form(records, me, account)
    at.session_state["_login_digest"] = mine
    at.text_input[0].input("nova")
    at.text_input[1].input("nova")
    [save] = [b for b in at.button if b.label == ":material/save:"]
    at = save.click().run()
    assert texts(at.error) == []
    assert checkPassword("nova", records.account(account)["password"])
    if account == me:
        [kept] = remembered(records, me)
        assert kept not in (mine, "my other browser") and at.session_state["_login_digest"] == kept
        assert len(codes_handed_off(records) - handoffs) == 1
    else:  # another account's logins end; mine stay as they were
        assert remembered(records, account) == []
        assert remembered(records, me) == sorted([mine, "my other browser"])
        assert at.session_state["_login_digest"] == mine
