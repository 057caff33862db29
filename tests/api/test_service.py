"""The HTTP API as its callers see it: credentials, answers, failures."""

import base64
import json
import threading
from concurrent.futures import ThreadPoolExecutor

import httpx
import pytest
from restgate.test_triggered_writes import BOOM, RECORD, seen, triggers
from utils.library.crypt import encrypt_string

TABLE_REFUSED = {"erro": "sem permissao de acesso"}
TASK_REFUSED = {"erro": "Sem permissão de acesso."}
FAILED = "Houve um erro na sua requisição.Revise os parâmetros.\n"
ANA = ("ana@example.com", "senha-da-ana")
__all__ = ["triggers"]  # the fixture


def table_body(**members):
    return json.dumps(json.dumps({"table": "api_clientes", **members}))


@pytest.fixture
def ana(world):
    id = world.user(ANA[0], token=ANA[1])
    world.grant_type(world.dyntype(), user=id)
    world.grant_task(world.task("soma"), user=id)
    return id


def test_credentials(world, client, ana):
    world.user("sem@example.com")  # no API password
    world.user("parado@example.com", token="x", active=False)
    body = '{"soma": {"a": 1}}'
    for auth in (
        None,
        ("ana@example.com", "errada"),
        ("ninguem@example.com", "x"),
        ("sem@example.com", ""),
        ("parado@example.com", "x"),
    ):
        answer = client.post("/api", content=body, auth=auth)
        assert answer.status_code == 401, auth
        assert answer.json() == {"detail": "Could not validate credentials"}
        assert answer.headers["www-authenticate"].startswith("Basic")
    assert client.post("/api", content=body, auth=ANA).json()["soma"] == 1


def basic(login, password, charset="utf-8"):
    pair = f"{login}:{password}".encode(charset)
    return {"Authorization": "Basic " + base64.b64encode(pair).decode("ascii")}


@pytest.mark.parametrize(
    "login, password",
    [
        ("joão@exemplo.com.br", "senha-ação-2026"),
        ("ana maria@x.com", "com: dois pontos e espaço "),
        ("zoë@x.com", ":começa com dois pontos"),
    ],
)
def test_logins_and_passwords_beyond_ascii(world, client, login, password):
    world.grant_task(world.task("soma"), user=world.user(login, token=password))
    body = '{"soma": {"a": 1}}'
    for charset in ("utf-8", "latin-1"):
        answer = client.post("/api", content=body, headers=basic(login, password, charset))
        assert answer.status_code == 200 and answer.json()["quem"] == login, charset
    for headers in [
        basic(login, password + "x"),
        basic(login.replace("ã", "a").replace("ë", "e").replace(" ", ""), password),
        basic(login, password.replace("ç", "c")),
        {"Authorization": "Basic " + base64.b64encode(login.encode()).decode()},  # no colon
        {"Authorization": "Basic n@o-e-base64!"},
    ]:
        answer = client.post("/api", content=body, headers=headers)
        assert answer.status_code == 401 and answer.json() == {
            "detail": "Could not validate credentials"
        }


def test_a_changed_or_emptied_password_counts_at_once(world, client, ana):
    body = '{"soma": {}}'
    assert client.post("/api", content=body, auth=ANA).status_code == 200
    world.set_token(ana, "nova")
    assert client.post("/api", content=body, auth=ANA).status_code == 401
    assert client.post("/api", content=body, auth=(ANA[0], "nova")).status_code == 200
    world.set_token(ana, "")
    assert client.post("/api", content=body, auth=(ANA[0], "nova")).status_code == 401


def test_tasks_run_for_the_granted_only(world, client, ana):
    world.task("alheia")
    answer = client.post("/api", content='{"soma": {"a": 2, "b": 5}}', auth=ANA)
    assert answer.json() == {"soma": 7, "quem": "ana@example.com", "fonte": "api"}
    assert client.post("/api", content='{"alheia": {}}', auth=ANA).json() == TASK_REFUSED


def test_table_routes_with_and_without_the_right(world, client, ana):
    world.user("bia@example.com", token="b")
    bia = ("bia@example.com", "b")
    request = table_body(data={"nome": "Rui", "nascimento": "1990-05-06", "saldo": 12.5})
    assert client.post("/table", content=request, auth=bia).json() == TABLE_REFUSED
    [row] = client.post("/table", content=request, auth=ANA).json()
    assert list(row) == ["id"]  # a write answers the id of its row
    stored = client.request("GET", "/table", content=table_body(), auth=ANA).json()
    assert [(r["nome"], r["nascimento"], r["saldo"]) for r in stored] == [
        ("Rui", "1990-05-06", 12.5)
    ]

    change = table_body(id=row["id"], data={"nome": "Rui Reis", "idade": None})
    assert client.put("/table", content=change, auth=bia).json() == TABLE_REFUSED
    assert client.put("/table", content=change, auth=ANA).json() == [row]

    listing = table_body(fields={"nome": "Nome", "idade": "Idade"})
    assert client.request("GET", "/table", content=listing, auth=bia).json() == TABLE_REFUSED
    assert client.request("GET", "/table", content=listing, auth=ANA).json() == [
        {"Nome": "Rui Reis", "Idade": None}
    ]

    gone = table_body(id=row["id"])
    assert client.request("DELETE", "/table", content=gone, auth=bia).json() == TABLE_REFUSED
    assert client.request("DELETE", "/table", content=gone, auth=ANA).status_code == 200
    assert world.data() == []


@pytest.mark.parametrize(
    "members",
    [
        {
            "fields": {
                "(select string_agg(login || ':' || coalesce(password, ''), ',') from users)": "x"
            }
        },
        {"where": {"nome = nome or (select count(*) from users) > 0 or nome": "x"}},
        {"orderby": "(select login from users limit 1)"},
    ],
)
def test_a_sub_query_gets_the_failure_answer_and_no_data(world, client, ana, members):
    world.insert("api_clientes", nome="Rui")
    answer = client.request("GET", "/table", content=table_body(**members), auth=ANA)
    assert answer.status_code == 200
    assert list(answer.json()) == ["error"]
    assert answer.json()["error"].startswith(FAILED)
    assert "ana@example.com" not in answer.text and "Rui" not in answer.text


def test_a_database_job_serves_only_a_super_administrator(world, client, ana):
    world.user("chefe@example.com", token="c", type="superadmin")
    job = encrypt_string(json.dumps({"psql": "select 1.5::numeric as n, date '2024-02-03' as d"}))
    assert client.post("/db", content=job, auth=("chefe@example.com", "c")).json() == [
        {"n": 1.5, "d": "2024-02-03"}
    ]
    assert client.post("/db", content=job, auth=ANA).json() == TASK_REFUSED
    assert client.post("/db", content="não decifra", auth=ANA).status_code == 400


@pytest.mark.parametrize(
    "psql",
    [
        "update users set active = false where type <> 'user'",
        # Refused at the commit: every account replaced by ones without a super-administrator.
        "do $$ begin delete from users; "
        "insert into users (login, type) values ('nova@example.com', 'admin'); end $$",
    ],
)
def test_a_database_job_keeps_the_last_super_administrator_and_says_why(world, client, psql):
    chefe = world.user("chefe@example.com", token="c", type="superadmin")
    job = encrypt_string(json.dumps({"psql": psql}))
    answer = client.post("/db", content=job, auth=("chefe@example.com", "c"))
    assert answer.status_code == 409
    assert "último super administrador ativo" in answer.json()["detail"]
    assert world.rows("select active from users where id = %s", chefe) == [{"active": True}]


def test_answers_are_serialised(world, client, ana):
    code = (
        "from datetime import date, datetime\n"
        "from decimal import Decimal\n"
        "import pandas as pd\n"
        "return {'dia': date(2024, 1, 2), 'quando': datetime(2024, 1, 2, 3, 4, 5),"
        " 'valor': Decimal('10.25'), 'linhas': pd.DataFrame({'a': [1, None]})}"
    )
    task = world.task("tipos", code=code, parameters="")
    world.grant_task(task, user=ana)
    assert client.post("/api", content='{"tipos": {}}', auth=ANA).json() == {
        "dia": "2024-01-02",
        "quando": "2024-01-02 03:04:05",
        "valor": 10.25,
        "linhas": [{"a": 1.0}, {"a": None}],
    }


@pytest.mark.parametrize(
    "route, body",
    [("/api", '{"soma": '), ("/process", "[{"), ("/table", '"{\\"table\\": "'), ("/table", "\xff")],
)
def test_malformed_json_is_400(client, ana, route, body):
    answer = client.post(route, content=body.encode("latin-1"), auth=ANA)
    assert answer.status_code == 400
    assert answer.json()["detail"].startswith("Requisição malformada")


# A task's own failure is no fault of the body, whatever its kind: the kinds a malformed body
# raises while it is read too, sys.exit(), and an interruption that the code raises itself (no stop
# was asked: the server goes on).
FAILING_CODES = [
    "raise RuntimeError('senha-interna')",
    "import json\nraise json.JSONDecodeError('senha-interna', '', 0)",
    "raise UnicodeDecodeError('utf-8', b'\\xff', 0, 1, 'senha-interna')",
    "from utils.library.crypt import DecryptError\nraise DecryptError('senha-interna')",
    "import sys\nsys.exit('senha-interna')",
    "raise KeyboardInterrupt('senha-interna')",
    "from qorva.signals import StopAsked\nraise StopAsked('senha-interna')",
]


@pytest.mark.parametrize("code", FAILING_CODES)
def test_a_failing_task_is_500_without_detail_and_logged(world, client, ana, installation, code):
    world.run("insert into param (key, value) values ('sys_log_api', '2')")
    task = world.task("quebra", code=code, parameters="")
    world.grant_task(task, user=ana)
    log = installation.home / "logs" / "api.log"
    before = log.read_text() if log.exists() else ""

    for route, body in (
        ("/api", '{"quebra": {}}'),
        ("/process", '[{"task": {"name": "quebra"}}]'),
    ):
        answer = client.post(route, content=body, auth=ANA)
        assert answer.status_code == 500, answer.text
        assert answer.json() == {"detail": "Erro interno do servidor"}
        assert "senha-interna" not in answer.text and "Traceback" not in answer.text
    assert log.read_text()[len(before) :].count("senha-interna") == 2


def test_the_documentation_of_a_task_that_does_not_decipher_is_500_and_logged(
    world, client, ana, installation
):
    from utils.library.crypt import CODE_PREFIX

    world.run("insert into param (key, value) values ('sys_log_api', '2')")
    task = world.task("cifrada", code=CODE_PREFIX + "não decifra", parameters="")
    world.grant_task(task, user=ana)
    log = installation.home / "logs" / "api.log"
    before = log.read_text() if log.exists() else ""
    answer = client.get("/doc/cifrada", auth=ANA)
    assert (answer.status_code, answer.json()) == (500, {"detail": "Erro interno do servidor"})
    assert "DecryptError" in log.read_text()[len(before) :]


def test_task_documentation(world, client, ana):
    task = world.task("explicada", code='"""Explica a tarefa."""\nreturn 1', parameters="")
    world.grant_task(task, user=ana)
    world.task("escondida", code='"""Segredo."""\nreturn 1', parameters="")
    assert client.get("/doc/explicada", auth=ANA).json() == "Explica a tarefa."
    assert client.get("/doc/escondida", auth=ANA).json() == ""


def test_the_service_describes_its_routes(client):
    paths = client.get("/openapi.json").json()["paths"]
    assert set(paths) == {"/api", "/process", "/table", "/db", "/doc/{task}"}
    assert set(paths["/table"]) == {"get", "post", "put", "delete"}


def test_a_write_undone_by_its_trigger_answers_the_failure_and_keeps_nothing(
    world, client, ana, triggers
):
    triggers(RECORD, "before_insert")
    triggers(BOOM, "after_insert")
    answer = client.post("/table", content=table_body(data={"nome": "boom"}), auth=ANA).json()
    assert answer["error"].startswith(FAILED)
    assert world.data() == [] and seen(world) == []


def test_concurrent_writes_through_a_trigger_all_count(world, client, ana, triggers):
    world.run("alter table api_clientes add column deposito integer")
    row = world.insert("api_clientes", nome="conta", saldo=0)
    triggers("new['saldo'] = old['saldo'] + new['deposito']", "before_update")
    # One sign-in first: a login and password that passed are answered without the throttle,
    # which otherwise makes the eleventh and later first tries side by side wait their turn.
    assert client.request("GET", "/table", content=table_body(), auth=ANA).status_code == 200
    body = table_body(id=row, data={"deposito": 1})
    start = threading.Barrier(20)

    def deposit(_):
        with httpx.Client(base_url=str(client.base_url), timeout=60) as own:
            start.wait()  # all twenty in flight together, each on a connection of its own
            return own.put("/table", content=body, auth=ANA)

    with ThreadPoolExecutor(max_workers=20) as pool:
        answers = list(pool.map(deposit, range(20)))
    assert [(answer.status_code, answer.json()) for answer in answers] == [
        (200, [{"id": row}])
    ] * 20
    assert world.data()[0]["saldo"] == 20


def test_puts_through_a_trigger_side_by_side_with_a_delete_answer_and_the_row_goes(
    world, client, ana, triggers
):
    world.run("alter table api_clientes add column deposito integer")
    row = world.insert("api_clientes", nome="conta", saldo=0)
    triggers("new['saldo'] = old['saldo'] + new['deposito']", "before_update")
    assert client.request("GET", "/table", content=table_body(), auth=ANA).status_code == 200
    deposit, gone = table_body(id=row, data={"deposito": 1}), table_body(id=row)
    start = threading.Barrier(11)

    def send(index):
        with httpx.Client(base_url=str(client.base_url), timeout=60) as own:
            start.wait()
            if index == 5:
                return own.request("DELETE", "/table", content=gone, auth=ANA)
            return own.put("/table", content=deposit, auth=ANA)

    with ThreadPoolExecutor(max_workers=11) as pool:
        answers = list(pool.map(send, range(11)))
    # Each PUT either came before the delete and changed the row, or after it and found none.
    assert [a.status_code for a in answers] == [200] * 11, [a.text for a in answers]
    assert {json.dumps(a.json()) for i, a in enumerate(answers) if i != 5} <= {
        json.dumps([{"id": row}]),
        json.dumps([]),
    }
    assert world.data() == []
