"""process_data and crud_table: task runs, table operations, database jobs."""

import json
from datetime import date

import pytest
from fastapi import HTTPException
from utils.library.crypt import encrypt_string
from utils.pyx import restgate

FAILED = "Houve um erro na sua requisição.Revise os parâmetros.\n"
TABLE_REFUSED = {"erro": "sem permissao de acesso"}
TASK_REFUSED = {"erro": "Sem permissão de acesso."}


def caller(login):
    return {"email": login, "id": 0, "password": ""}


def table_request(**members):
    """The body of a table method: the request's JSON inside a JSON string."""
    return json.dumps(json.dumps({"table": "api_clientes", **members}))


@pytest.fixture
def ana(world):
    """Ana, granted the data table with every right and the task "soma"."""
    id = world.user("ana@example.com")
    world.grant_type(world.dyntype(), user=id)
    world.grant_task(world.task("soma"), user=id)
    return caller("ana@example.com")


@pytest.mark.parametrize("method", ["API", "PROCESS", "POST", "GET", "db", "nada", None])
def test_no_caller_is_refused_before_anything_is_read(method):
    for nobody in (None, {}):
        with pytest.raises(HTTPException) as raised:
            restgate.process_data("{not json", method, nobody)
        assert raised.value.status_code == 401


def test_api_runs_the_first_member_with_the_callers_login(world, ana):
    body = json.dumps({"soma": {"a": 2, "b": 3, "current_user": "outro"}, "ignorada": {}})
    assert restgate.process_data(body, "API", ana) == {
        "soma": 5,
        "quem": "ana@example.com",
        "fonte": "api",
    }
    # Without parameters the task runs with source alone.
    assert restgate.process_data('{"soma": {}}', "API", ana)["quem"] is None
    assert restgate.process_data("{}", "API", ana) is None
    assert restgate.process_data('{"soma": {}}', "api", ana) is None  # words are exact


def test_api_refuses_an_ungranted_task(world, ana):
    world.task("alheia")
    assert restgate.process_data('{"alheia": {"a": 1}}', "API", ana) == TASK_REFUSED


def test_the_task_that_runs_is_the_one_the_grant_passed(world, ana):
    # A twin of the same name, made first, neither offered to the API nor granted.
    world.task("dobro", api=False, code='"""O gêmeo."""\nreturn \'o gêmeo rodou\'')
    world.grant_task(
        world.task("dobro", code="return {'dobro': 2 * a}", parameters="a=0"),
        user=world.rows("select id from users where login = 'ana@example.com'")[0]["id"],
    )
    assert restgate.process_data('{"dobro": {"a": 4}}', "API", ana) == {"dobro": 8}
    step = json.dumps([{"task": {"name": "dobro", "parameters": {"a": 5}}}])
    assert restgate.process_data(step, "PROCESS", ana) == {"dobro": 10}
    assert restgate.api_get_doc("dobro", ana) == ""  # the granted row has no docstring


def test_a_parameter_named_source_fails_and_runs_nothing(world, ana):
    with pytest.raises(TypeError):
        restgate.process_data('{"soma": {"source": "x"}}', "API", ana)


def test_table_operations_with_the_right(world, ana):
    # A write answers the id of its row.
    [row] = restgate.process_data(
        table_request(data={"nome": "Rui", "idade": 40, "nascimento": "1985-02-03"}), "POST", ana
    )
    [stored] = world.data()
    assert row == {"id": stored["id"]}
    assert (stored["nome"], stored["idade"], stored["nascimento"]) == ("Rui", 40, date(1985, 2, 3))
    restgate.process_data(table_request(data={"nome": "Eva", "saldo": 10.5}), "POST", ana)

    changed = restgate.process_data(table_request(id=row["id"], data={"idade": 41}), "PUT", ana)
    assert changed == [row]
    assert [r["idade"] for r in world.data() if r["id"] == row["id"]] == [41]
    listed = restgate.process_data(
        table_request(
            fields={"nome": "Nome do cliente", "saldo": "saldo"}, orderby={"nome": "asc"}
        ),
        "GET",
        ana,
    )
    assert listed == [
        {"Nome do cliente": "Eva", "saldo": 10.5},
        {"Nome do cliente": "Rui", "saldo": None},
    ]
    assert (
        restgate.process_data(table_request(where={"nome": "Eva"}), "GET", ana)[0]["saldo"] == 10.5
    )
    restgate.process_data(table_request(id=row["id"]), "DELETE", ana)
    assert [r["nome"] for r in world.data()] == ["Eva"]
    assert world.data()[0]["nascimento"] is None


@pytest.mark.parametrize("method", ["POST", "PUT", "DELETE", "GET"])
def test_table_operations_without_the_right_are_refused(world, method):
    world.user("bia@example.com")
    world.dyntype()
    existing = world.insert("api_clientes", nome="Rui")
    request = table_request(id=existing, data={"nome": "X"})
    assert restgate.process_data(request, method, caller("bia@example.com")) == TABLE_REFUSED
    assert [r["nome"] for r in world.data()] == ["Rui"]


SUBQUERY = "(select string_agg(login, ',') from users)"


@pytest.mark.parametrize(
    "members",
    [
        {"fields": {SUBQUERY: "x"}},
        {"fields": {"nome": SUBQUERY}},  # a caption is a name, never SQL: this one is fine
        {"where": {f"1 = 1 or {SUBQUERY} is not null or nome": "x"}},
        {"where": "nome is not null or true"},
        {"orderby": f"{SUBQUERY}"},
        {"orderby": "id; delete from api_clientes"},
        {"orderby": {SUBQUERY: "asc"}},
        {"orderby": {"nome": "asc, (select 1)"}},
        {"fields": ["nome"]},
        {"where": {"nome": ["a", "b"]}},
    ],
)
def test_names_from_the_caller_never_become_sql(world, ana, members):
    world.insert("api_clientes", nome="Rui", segredo="s3")
    answer = restgate.process_data(table_request(**members), "GET", ana)
    if members.get("fields") == {"nome": SUBQUERY}:
        assert answer == [{SUBQUERY: "Rui"}]
        return
    assert list(answer) == ["error"] and answer["error"].startswith(FAILED)
    assert "ana@example.com" not in json.dumps(answer)
    assert len(world.data()) == 1


@pytest.mark.parametrize(
    "members",
    [
        {"data": {"nome": "x", f"nome) values ('y') returning {SUBQUERY} as nome --": "z"}},
        {"data": {"nao_existe": 1}},
        {"data": "nome"},
    ],
)
def test_data_keys_are_columns(world, ana, members):
    answer = restgate.process_data(table_request(**members), "POST", ana)
    assert answer["error"].startswith(FAILED)
    assert world.data() == []


@pytest.mark.parametrize(
    "orderby, names",
    [
        ("  id asc", ["Rui", "Eva", "Ana"]),
        ("nome", ["Ana", "Eva", "Rui"]),
        ("idade DESC, nome", ["Ana", "Eva", "Rui"]),
        ('"nome" desc', ["Rui", "Eva", "Ana"]),
        ({"idade": "desc", "id": "asc"}, ["Eva", "Ana", "Rui"]),
    ],
)
def test_orderby_columns_and_directions(world, ana, orderby, names):
    for nome, idade in (("Rui", 30), ("Eva", 50), ("Ana", 50)):
        world.insert("api_clientes", nome=nome, idade=idade)
    answer = restgate.process_data(table_request(orderby=orderby), "GET", ana)
    assert [row["nome"] for row in answer] == names


@pytest.mark.parametrize("method", ["PUT", "DELETE"])
def test_put_and_delete_need_an_id(world, ana, method):
    answer = restgate.process_data(table_request(data={"nome": "x"}), method, ana)
    assert answer["error"].startswith(FAILED)
    assert answer["error"].endswith("'id'")


def test_a_table_request_must_be_json_text(world, ana):
    with pytest.raises(TypeError):
        restgate.process_data(json.dumps({"table": "api_clientes"}), "GET", ana)


def step(method, **members):
    return {method: json.dumps({"table": "api_clientes", **members})}


def test_process_runs_table_steps_then_the_task(world, ana):
    steps = [
        step("POST", data={"nome": "Rui"}),
        {"task": {"name": "soma", "parameters": {"a": 1, "b": 1}}},
        step("POST", data={"nome": "nunca"}),
    ]
    answer = restgate.process_data(json.dumps(steps), "PROCESS", ana)
    assert answer == {"soma": 2, "quem": "ana@example.com", "fonte": "api"}
    assert [r["nome"] for r in world.data()] == ["Rui"]
    # An empty parameters object still carries the caller's login.
    empty = [{"task": {"name": "soma", "parameters": {}}}]
    assert restgate.process_data(json.dumps(empty), "PROCESS", ana)["quem"] == "ana@example.com"
    assert restgate.process_data("[]", "PROCESS", ana) is None


def test_process_stops_at_the_first_refused_or_failed_step(world, ana):
    world.user("bia@example.com")
    failing = [
        step("POST", data={"nome": "Rui"}),
        step("PUT", data={"nome": "sem id"}),
        {"task": {"name": "soma"}},
    ]
    answer = restgate.process_data(json.dumps(failing), "PROCESS", ana)
    assert answer["error"].startswith(FAILED)
    assert [r["nome"] for r in world.data()] == ["Rui"]  # the earlier step stays done

    refused = [step("GET"), step("POST", data={"nome": "Eva"}), {"task": {"name": "soma"}}]
    bia = caller("bia@example.com")
    assert restgate.process_data(json.dumps(refused), "PROCESS", bia) == TABLE_REFUSED
    assert [r["nome"] for r in world.data()] == ["Rui"]


def test_a_database_job_serves_only_a_super_administrator(world, ana):
    world.user("chefe@example.com", type="superadmin")
    job = encrypt_string(json.dumps({"psql": "select 40 + 2 as resposta"}))
    frame = restgate.process_data(job, "db", caller("chefe@example.com"))
    assert frame.to_dict(orient="records") == [{"resposta": 42}]
    assert restgate.process_data(job, "db", ana) == TASK_REFUSED


def test_a_large_table_is_read_a_page_at_a_time(world, ana):
    world.run(
        "insert into api_clientes (nome, idade) select 'n' || g, g from generate_series(1, 500000) g"
    )

    def ids(**members):
        answer = restgate.process_data(table_request(fields={"id": "id"}, **members), "GET", ana)
        assert isinstance(answer, list), answer
        return [row["id"] for row in answer]

    assert ids() == list(range(1, 1001))  # the installation's page, 1,000 rows
    assert ids(offset=1000) == list(range(1001, 2001))
    assert ids(limit=3, offset=499_998) == [499_999, 500_000]
    assert ids(limit=3, offset=500_000) == []
    assert ids(where={"nome": "n7"}) == [7]
    world.put_params(sys_api_table_rows="50")
    assert ids(orderby="id desc")[:2] == [500_000, 499_999] and len(ids()) == 50


@pytest.mark.parametrize(
    "members, refused",
    [
        ({"limit": 1001}, '"limit" deve ser um número inteiro de 1 a 1000'),
        ({"limit": 0}, '"limit"'),
        ({"limit": "10"}, '"limit"'),
        ({"limit": True}, '"limit"'),
        ({"offset": -1}, '"offset"'),
        ({"offset": 1.5}, '"offset"'),
        ({"limit": 1e3}, '"limit"'),
        ({"limit": 10**30}, '"limit"'),
        ({"offset": 10**30}, '"offset"'),
        ({"offset": -(10**30)}, '"offset"'),
    ],
)
def test_a_page_outside_the_limits_is_refused(world, ana, members, refused):
    answer = restgate.process_data(table_request(**members), "GET", ana)
    assert answer["error"].startswith(FAILED) and refused in answer["error"], answer


@pytest.mark.parametrize("orderby", [{"idade": "asc"}, "", None])
def test_pages_of_a_table_hold_each_row_once(world, ana, orderby):
    # Ties of the order (or no order at all) still give each row one page.
    world.run(
        "insert into api_clientes (nome, idade) select 'n' || g, 7 from generate_series(1, 5000) g"
    )
    seen = []
    for offset in range(0, 5000, 100):
        request = table_request(fields={"id": "id"}, orderby=orderby, limit=100, offset=offset)
        seen += [row["id"] for row in restgate.process_data(request, "GET", ana)]
    assert sorted(seen) == list(range(1, 5001))


@pytest.mark.parametrize(
    "method, members",
    [
        ("POST", {"data": {"no\u0000me": "x"}}),
        ("GET", {"where": {"no\u0000me": "x"}}),
        ("GET", {"fields": {"no\u0000me": "x"}}),
        ("GET", {"orderby": {"no\u0000me": "asc"}}),
    ],
)
def test_a_name_with_a_nul_is_refused_in_words(world, ana, method, members):
    answer = restgate.process_data(table_request(**members), method, ana)
    assert answer["error"].startswith(FAILED) and "caractere nulo" in answer["error"]
    assert world.data() == []
