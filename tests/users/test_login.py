"""The entry page: first start, the login lookup, the session user and where a login leads."""

import hashlib
import time

import pytest
from harness import counted_hashing
from utils.library.login import createSuperAdmin, loginAdminExists, searchUser

from .conftest import button, open_page, session_user, texts

SUBMIT = ":material/login: Entrar"


@pytest.fixture
def installed(records):
    """An installation past its first start."""
    records.user("superadmin", "superadmin", password="raiz", fullname="superadmin")


def first_start(at, first, second):
    inputs = at.text_input
    inputs[0].input(first)
    inputs[1].input(second)
    button(at, SUBMIT).click()
    return at.run()


def log_in(at, login, password):
    at.text_input[0].input(login)
    at.text_input[1].input(password)
    button(at, SUBMIT).click()
    return at.run()


def test_first_start_makes_the_superadmin_once(records):
    at = open_page()
    assert [i.label for i in at.text_input] == [
        "Crie uma senha para o superadmin",
        "Confirme a senha",
    ]

    first_start(at, "um", "dois")
    assert texts(at.error) == ["Senhas divergentes"]
    first_start(at, "", "")
    assert texts(at.error) == ["Informe uma senha para o superadmin"]
    assert records.rows("select * from users") == []

    first_start(at, "segredo", "segredo")
    [row] = records.rows("select * from users")
    assert (row["login"], row["fullname"], row["type"], row["active"]) == (
        "superadmin",
        "superadmin",
        "superadmin",
        True,
    )
    assert row["password"].startswith("pbkdf2_sha256$")
    assert [i.label for i in at.text_input] == [
        ":material/person: Identificação",
        ":material/password: Senha",
    ]
    assert "role" not in at.session_state

    # A second first start (another browser, still on the old form) adds nothing.
    createSuperAdmin("x")
    assert len(records.rows("select * from users")) == 1


def test_first_starts_sent_at_once_make_one_super_administrator(records):
    import threading

    start, failures = threading.Barrier(6), []

    def send(password):  # the stored form of each browser's password
        start.wait()
        try:
            createSuperAdmin(password)
        except Exception as error:  # noqa: BLE001 - any failure is the finding
            failures.append(error)

    browsers = [threading.Thread(target=send, args=(f"senha {n}",)) for n in range(6)]
    for browser in browsers:
        browser.start()
    for browser in browsers:
        browser.join()
    assert failures == []
    [row] = records.rows("select * from users")
    assert row["type"] == "superadmin"
    assert row["password"] in {f"senha {n}" for n in range(6)}  # the stored form as given


@pytest.mark.parametrize(
    "login, active, kind",
    [
        ("superadmin", True, "superadmin"),
        ("chefe@empresa.com", True, "superadmin"),  # renamed on the profile page
        ("superadmin", False, "superadmin"),  # deactivated
        ("raiz@empresa.com", True, "admin"),  # whatever made it, no account named superadmin
        ("ana@x.com", False, "user"),
    ],
)
def test_any_account_ends_first_start(records, login, active, kind):
    records.user(login, kind, password="x", active=active)
    assert loginAdminExists() is True
    at = open_page()
    assert [i.label for i in at.text_input] == [
        ":material/person: Identificação",
        ":material/password: Senha",
    ]
    # A first-start form sent from a page opened before adds nobody.
    createSuperAdmin("x")
    assert [r["login"] for r in records.rows("select login from users")] == [login]


def test_a_renamed_super_administrator_cannot_be_demoted_into_a_first_start(records):
    raiz = records.user("raiz@empresa.com", "superadmin", password="r")
    records.user("ana@x.com", "admin", password="a")
    records.user("rui@x.com", password="u")
    with pytest.raises(Exception, match="último super administrador ativo"):
        records.run("update users set type = 'admin' where id = %s", (raiz,))
    assert loginAdminExists() is True
    assert "Confirme a senha" not in [i.label for i in open_page().text_input]


def test_no_account_means_first_start(records):
    assert loginAdminExists() is False


def test_login_lookup_is_literal_and_ignores_case(records):
    percent = records.user("a%b@x.com", password="p")
    records.user("aXb@x.com", password="p")
    records.user("off@x.com", password="p", active=False)
    assert list(searchUser("A%B@X.COM")["id"]) == [percent]
    assert searchUser("a_b@x.com").empty
    assert searchUser("off@x.com").empty
    assert list(searchUser("a%b@x.com").columns) == [
        "id",
        "login",
        "password",
        "type",
        "fullname",
        "externaluser",
        "dashboarddefault_id",
    ]


@pytest.mark.parametrize(
    "typed, password",
    [
        ("ana@x.com", "errada"),
        ("outra@x.com", "certa"),
        ("ana@x.com", ""),
        ("desligada@x.com", "certa"),
        ("vazia@x.com", ""),
    ],
)
def test_a_refused_login_leaves_the_session_alone(records, installed, typed, password):
    records.user("ana@x.com", password="certa")
    records.user("desligada@x.com", password="certa", active=False)
    records.insert("users", login="vazia@x.com", password="", type="user")
    at = log_in(open_page(), typed, password)
    assert texts(at.error) == ["Usuário ou senha inválidos"]
    assert "role" not in at.session_state and "user_data" not in at.session_state


def test_a_login_writes_the_session_user_and_opens_the_welcome_page(records, installed):
    ana = records.user(
        "ana@x.com", "admin", password="certa", fullname="Ana Lima", externaluser="E7"
    )
    at = log_in(open_page(), "ANA@x.com", "certa")
    assert not at.exception
    assert at.session_state["role"] == "ANA@x.com"
    user = at.session_state["user_data"]
    assert list(user) == [
        "id",
        "login",
        "fullname",
        "type",
        "externalid",
        "dashboarddefault_id",
        "logindate",
        "ip_address",
    ]
    expected = session_user(records, ana)
    for key in ("id", "login", "fullname", "type", "externalid", "dashboarddefault_id"):
        assert user[key] == expected[key], key
    assert user["dashboarddefault_id"] is None
    assert texts(at.title) == ["Olá, Ana Lima"]


def test_the_older_password_form_logs_in(records, installed):
    records.insert("users", login="velho@x.com", password=hashlib.md5(b"abc").hexdigest())
    at = log_in(open_page(), "velho@x.com", "abc")
    assert at.session_state["user_data"]["login"] == "velho@x.com"


def test_a_login_asked_by_a_dashboard_page_goes_back_to_it(records, installed):
    records.user("ana@x.com", password="certa")
    at = open_page(url_redir=True)
    log_in(at, "ana@x.com", "certa")
    assert "url_redir" not in at.session_state
    assert at.session_state["role"] == "ana@x.com"


def test_failing_login_integration_code_is_shown_and_the_login_completes(records, installed):
    records.user("ana@x.com", password="certa", fullname="Ana")
    records.run(
        "insert into param (key, value) values ('sys_init_login', 'raise ValueError(\"quebrou\")')"
    )
    at = log_in(open_page(), "ana@x.com", "certa")
    assert at.session_state["role"] == "ana@x.com"
    assert texts(at.title) == ["Olá, Ana"]


def test_a_login_opens_the_default_dashboard(records, installed):
    sales = records.dashboard("Vendas", "Comercial", public=True)
    records.user("ana@x.com", password="certa", dashboarddefault_id=sales)
    at = log_in(open_page(url_redir=True), "ana@x.com", "certa")
    assert at.session_state["boardcodegen"] == sales
    assert at.session_state["pesquisardash"] is None
    assert at.session_state["url_redir"] is True  # the default dashboard wins over the way back
    assert "_dash_permissions" in at.session_state


def test_a_wrong_login_takes_as_long_known_or_unknown(records, installed):
    records.user("ana@x.com", password="certa")
    assert_wrong_logins_cost_alike("ana@x.com", "ninguem@x.com")


def test_wrong_guesses_slow_the_next_down_and_the_owner_still_gets_in(
    records, installed, monkeypatch
):
    from utils.library import throttle

    records.user("ana@x.com", password="certa")
    waits = []  # what the throttle asked of each try, in order
    begin = throttle.screen.begin
    monkeypatch.setattr(
        throttle.screen, "begin", lambda *key: waits.append(begin(*key)) or waits[-1]
    )
    at = open_page()
    spent = []
    for _ in range(throttle.FREE + 1):
        started = time.perf_counter()
        log_in(at, "ANA@x.com", "errada")  # letter case makes no other login
        spent.append(time.perf_counter() - started)
    assert waits == pytest.approx([0.0] * throttle.FREE + [throttle.FIRST_WAIT], abs=0.05)
    # The throttled try is answered no sooner than its wait: a busy machine only adds to it.
    assert spent[-1] >= waits[-1]
    log_in(at, "ana@x.com", "certa")
    assert at.session_state["role"] == "ana@x.com"
    assert waits[-1] <= throttle.LONGEST_WAIT  # the owner waits too, but a bounded time


def test_a_try_whose_turn_is_too_far_off_is_refused_unchecked_and_says_so(records, installed):
    from utils.library import throttle

    records.user("ana@x.com", password="certa")
    at = open_page()
    while throttle.screen.begin("ana@x.com") != throttle.REFUSED:  # guesses sent side by side
        pass
    log_in(at, "ana@x.com", "certa")
    assert texts(at.error) == ["Muitas tentativas sem sucesso; tente de novo em alguns segundos"]
    assert "role" not in at.session_state


@pytest.mark.parametrize(
    "stored",
    [
        hashlib.md5(b"certa").hexdigest(),
        "",
        None,
        "pbkdf2_sha256$1$AAAA$AAAA",
        "pbkdf2_sha256$600000$não-é-base64$AAAA",
        "texto",
    ],
)
def test_a_wrong_login_takes_as_long_whatever_form_the_stored_password_has(
    records, installed, stored
):
    records.insert("users", login="velho@x.com", password=stored)
    assert_wrong_logins_cost_alike("velho@x.com", "ninguem@x.com")


def assert_wrong_logins_cost_alike(known, unknown):
    """A wrong password for `known` costs what one for `unknown` does, a long one typed."""
    at = open_page()
    with counted_hashing("errada" * 20_000) as tally:
        for _ in range(2):  # within the free tries
            for login in (known, unknown):
                tally.begin(login)
                log_in(at, login, tally.typed.decode())
                assert texts(at.error) == ["Usuário ou senha inválidos"]
    assert tally.same_for([known, unknown]), (tally.rounds, tally.reads)


def test_a_huge_login_holds_no_other_try_up():
    """Folding a login of millions of letters takes seconds; the other tries meanwhile go on."""
    import threading

    from utils.library.throttle import Throttle

    throttle = Throttle()
    spent = {}

    def timed(name, *args):
        started = time.perf_counter()
        throttle.begin(*args)
        spent[name] = time.perf_counter() - started

    huge = threading.Thread(target=timed, args=("huge", "A" * 30_000_000, "10.0.0.1"))
    huge.start()
    time.sleep(0.1)  # the huge one is folding by now
    timed("other", "ana@x.com", "10.0.0.2")
    huge.join()
    assert spent["other"] < spent["huge"] / 10, spent


def test_a_guesser_who_never_stops_does_not_keep_the_owner_out():
    """Wrong tries of one login every hundredth of a second for two minutes, and the owner
    trying once a second from home: some of the owner's tries must be checked."""
    from utils.library.throttle import REFUSED, Throttle

    now = [0.0]
    throttle = Throttle(clock=lambda: now[0])
    checked = guessed = 0
    for tick in range(12_000):
        now[0] = tick / 100
        guessed += throttle.begin("ana@x.com", "203.0.113.9") != REFUSED  # the guesser
        if tick % 100 == 37 and throttle.begin("ana@x.com", "198.51.100.1") != REFUSED:
            throttle.succeeded("ana@x.com", "198.51.100.1")
            checked += 1
    # Every one of the owner's tries is checked, and the guesser still gets a few a minute.
    assert checked == 120
    assert guessed < 60, guessed
