"""The HTTP API with hostile bodies, names and credentials: a clear answer (400, 401, or the
handlers' refusal and failure answers), nothing run, nothing written, and the service still
answers afterwards."""

import json
from pathlib import Path

import httpx
import pytest
from harness import api_base  # noqa: F401  (the API served in this process)

from .conftest import unchanged

TABLE = "hostil_clientes"
TOKEN = "senha-da-api"
CODE = "return {'soma': a + b}"
RAN = "hostile-api-ran"


@pytest.fixture
def ana(world):
    """Ana with an API password, every right on a dynamic type's table, and the task "soma"."""
    from utils.library.login import hashPassword

    world.rows(f"drop table if exists {TABLE}")
    world.rows(f"create table {TABLE} (id serial primary key, nome varchar, idade integer)")
    world.insert(TABLE, nome="Rui", idade=40)
    user = world.account("user", login="ana@hostil.example")
    world.rows(
        "insert into param (key, value) values (%s, %s)",
        (f"user_bearer_{user['id']}", hashPassword(TOKEN)),
    )
    kind = world.insert("dynamictypes", name=TABLE, title="Clientes")
    world.insert("dynamictypes_security", dynamictypes_id=kind, users_id=user["id"])
    task = world.task("soma", CODE, "a=0, b=0", api=True, title="Soma")
    world.insert("tasks_security", tasks_id=task, users_id=user["id"])
    yield user
    world.rows(f"drop table if exists {TABLE}")
    world.rows("delete from param where key like 'user_bearer_%%'")


@pytest.fixture
def client(api_base):  # noqa: F811
    with httpx.Client(base_url=api_base, timeout=60, auth=("ana@hostil.example", TOKEN)) as made:
        yield made


def table_body(**members) -> str:
    return json.dumps(json.dumps({"table": TABLE, **members}))


TABLE_REFUSED = {"erro": "sem permissao de acesso"}
TASK_REFUSED = {"erro": "Sem permissão de acesso."}

# case: method, route, body, the statuses that are a clear answer, what the answer holds
CASES = {
    "not JSON": ("POST", "/api", "{'soma': 1", {400}, "Requisição malformada"),
    "not UTF-8": ("POST", "/api", b"\xff\xfe{}", {400}, "não é UTF-8"),
    "deep nesting": ("POST", "/process", "[" * 100_000 + "]" * 100_000, {400}, "aninhado"),
    "a deep table request": (
        "GET",
        "/table",
        json.dumps("[" * 100_000 + "]" * 100_000),
        {400},
        "aninhado",
    ),
    # Deep enough for the interpreter's stack, not for the decoder's: the checks walk it.
    **{
        f"nesting of {depth} levels": (
            "POST",
            "/api",
            '{"soma": {"a": ' + '{"a": ' * depth + "1" + "}" * depth + "}}",
            {400},
            "aninhado",
        )
        for depth in (500, 1_000, 4_999)
    },
    "a table request 1,000 deep": (
        "POST",
        "/process",
        json.dumps([{"GET": f'{{"table": "{TABLE}", "where": ' + "[" * 1_000 + "]" * 1_000 + "}"}]),
        {400},
        "aninhado",
    ),
    "parameters that are not an object": ("POST", "/api", '{"soma": [1, 2]}', {400}, "objeto"),
    "steps that are not objects": ("POST", "/process", '["POST"]', {400}, "passos"),
    "a task step without a name": ("POST", "/process", '[{"task": {}}]', {400}, "name"),
    "a task step with null parameters": (
        "POST",
        "/process",
        '[{"task": {"name": "soma", "parameters": null}}]',
        {400},
        "parâmetros",
    ),
    "a table step that is not a text": (
        "POST",
        "/process",
        '[{"POST": {"table": 1}}]',
        {400},
        "texto",
    ),
    "a task name that is SQL": (
        "POST",
        "/api",
        json.dumps({"soma'; drop table users; --": {}}),
        {200},
        TASK_REFUSED,
    ),
    "a parameter that is code": (
        "POST",
        "/api",
        json.dumps({"soma": {"a": f"__import__('pathlib').Path({RAN!r}).touch()", "b": 1}}),
        {500},
        {"detail": "Erro interno do servidor"},  # a text plus a number, and nothing run
    ),
    "a table name that is SQL": (
        "POST",
        "/table",
        json.dumps(json.dumps({"table": f"{TABLE}; drop table users", "data": {"nome": "x"}})),
        {200},
        TABLE_REFUSED,
    ),
    "a quoted table name": (
        "GET",
        "/table",
        json.dumps(json.dumps({"table": f'"{TABLE}"', "where": {}})),
        {200},
        TABLE_REFUSED,
    ),
    "a column that is SQL": (
        "POST",
        "/table",
        table_body(data={"nome) values ('x'); drop table users; --": "x"}),
        {200, 400},
        "não é uma coluna da tabela",
    ),
    "a caption that is SQL": (
        "GET",
        "/table",
        table_body(fields={"nome": 'n" from users; --'}),
        {200},
        [{'n" from users; --': "Rui"}],
    ),
    "a where value that is SQL": (
        "GET",
        "/table",
        table_body(where={"nome": "' or '1'='1"}),
        {200},
        [],
    ),
    "an order that is SQL": (
        "GET",
        "/table",
        table_body(orderby="nome; drop table users"),
        {200, 400},
        "orderby",
    ),
    "an order that is a subquery": (
        "GET",
        "/table",
        table_body(orderby="(select 1)"),
        {200, 400},
        "orderby",
    ),
    "a nul character in a value": (
        "POST",
        "/table",
        table_body(data={"nome": "a\x00b"}),
        {400},
        "caractere nulo",
    ),
    "an id that is an object": (
        "DELETE",
        "/table",
        table_body(id={"id": 1}),
        {200, 400},
        "id",
    ),
    "a request that is a list": ("PUT", "/table", json.dumps("[1, 2]"), {400}, '"table"'),
    "a request without a table": ("PUT", "/table", json.dumps("{}"), {400}, '"table"'),
    "a request that is not a string": ("GET", "/table", "{}", {400}, "texto JSON"),
    "a task name with a nul character": ("POST", "/api", '{"so\\u0000ma": {}}', {400}, "nulo"),
    "a database job that is not enciphered": (
        "POST",
        "/db",
        json.dumps({"psql": "drop table users"}),
        {200, 400},
        None,
    ),
}


def answer_of(response):
    try:
        return response.json()
    except ValueError:
        pytest.fail(f"not a JSON answer ({response.status_code}): {response.text[:200]}")


@pytest.mark.parametrize("case", CASES)
def test_hostile_bodies(world, ana, client, case):
    method, route, body, statuses, expected = CASES[case]
    before = world.tables()
    response = client.request(method, route, content=body)
    assert response.status_code in statuses, response.text[:300]
    answer = answer_of(response)
    if isinstance(expected, str):
        assert expected in str(answer), answer
    elif expected is not None:
        assert answer == expected
    unchanged(world, before)
    assert not (Path.cwd() / RAN).exists()
    assert world.value("select count(*) from users") == 5
    assert world.value(f"select count(*) from {TABLE}") == 1
    # the service still answers
    again = client.post("/api", content=json.dumps({"soma": {"a": 1, "b": 2}}))
    assert again.status_code == 200 and again.json() == {"soma": 3}


@pytest.mark.parametrize(
    "login, password",
    [
        ("ana@hostil.example' or '1'='1", TOKEN),
        ("ana@hostil.example", "' or '1'='1"),
        ("' union select * from users --", "x"),
        ("ana@hostil.example\x00", TOKEN),
        ("ANA@HOSTIL.EXAMPLE ", TOKEN + " "),
        ("", ""),
    ],
)
def test_hostile_credentials_are_refused(world, ana, api_base, login, password):  # noqa: F811
    response = httpx.post(
        f"{api_base}/api",
        content=json.dumps({"soma": {"a": 1}}),
        auth=(login, password),
        timeout=60,
    )
    assert response.status_code == 401
    assert response.json() == {"detail": "Could not validate credentials"}


@pytest.mark.parametrize(
    "task", ["soma'--", "../../etc/passwd", "<script>alert(1)</script>", "%00"]
)
def test_documentation_of_a_hostile_task_name(ana, client, task):
    response = client.get(f"/doc/{task}")
    assert response.status_code in (200, 404)
    if response.status_code == 200:
        assert response.json() == ""
