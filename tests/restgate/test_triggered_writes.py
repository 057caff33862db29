"""Table methods of the API on a table with triggers: a write that fails leaves nothing behind,
concurrent writes through a trigger add up, and triggers run only for the rows a write touched."""

import json
from concurrent.futures import ThreadPoolExecutor

import pytest
from utils.library import triggers as triggers_module
from utils.library.db import Db
from utils.pyx import restgate

from .test_requests import FAILED, caller, step, table_request
from .world import DATA_TABLE

SEEN = "api_seen"
# What a trigger body calls to record, in the write's transaction, what it was given.
RECORD = (
    "import json\n"
    f"conn.insert('{SEEN}', {{'what': json.dumps({{'event': event, 'action': action, "
    "'new': new, 'old': old}, default=str)})\n"
)


@pytest.fixture
def ana(world):
    id = world.user("ana@example.com")
    world.grant_type(world.dyntype(), user=id)
    return caller("ana@example.com")


@pytest.fixture
def triggers(world):
    def clean():
        world.run("delete from triggers_savepoints")
        world.run("delete from triggers")
        world.run(f"drop table if exists {SEEN}")
        triggers_module.forget()

    clean()
    world.run(f"create table {SEEN} (id serial primary key, what text)")

    def add(code, *flags):
        world.insert(
            "triggers",
            connectionname="postgresql",
            tablename=DATA_TABLE,
            triggername="t",
            active=True,
            triggercode=code,
            **{flag: True for flag in flags},
        )
        triggers_module.forget()

    yield add
    clean()


def seen(world):
    return [json.loads(row["what"]) for row in world.rows(f"select what from {SEEN} order by id")]


def names(world):
    return [row["nome"] for row in world.data()]


BOOM = "if new.get('nome') == 'boom' or old.get('nome') == 'boom': raise ValueError('boom')"


@pytest.mark.parametrize(
    "method, members, flag",
    [
        ("POST", {"data": {"nome": "boom"}}, "after_insert"),
        ("PUT", {"data": {"idade": 9}}, "after_update"),
        ("DELETE", {}, "after_delete"),
    ],
)
@pytest.mark.parametrize("through", ["table method", "PROCESS step"])
def test_a_write_whose_trigger_fails_answers_the_failure_and_leaves_nothing(
    world, ana, triggers, method, members, flag, through
):
    kept = world.insert(DATA_TABLE, nome="boom", idade=1)
    # A BEFORE trigger writes through conn first: that goes too.
    triggers(RECORD, flag.replace("after", "before"))
    triggers(BOOM, flag)
    if method != "POST":
        members = {"id": kept, **members}
    if through == "PROCESS step":
        answer = restgate.process_data(json.dumps([step(method, **members)]), "PROCESS", ana)
    else:
        answer = restgate.process_data(table_request(**members), method, ana)
    assert answer["error"].startswith(FAILED) and "boom" in answer["error"]
    assert [(r["nome"], r["idade"]) for r in world.data()] == [("boom", 1)]
    assert seen(world) == []


def test_concurrent_updates_through_a_trigger_all_count(world, ana, triggers):
    world.run(f"alter table {DATA_TABLE} add column deposito integer")
    row = world.insert(DATA_TABLE, nome="conta", saldo=0)
    triggers("new['saldo'] = (old['saldo'] or 0) + new['deposito']", "before_update")

    def deposit(_):
        return restgate.process_data(table_request(id=row, data={"deposito": 1}), "PUT", ana)

    with ThreadPoolExecutor(max_workers=20) as pool:
        answers = list(pool.map(deposit, range(20)))
    assert answers == [[{"id": row}]] * 20
    assert world.data()[0]["saldo"] == 20


@pytest.mark.parametrize("method, members", [("PUT", {"data": {"idade": 5}}), ("DELETE", {})])
def test_a_write_that_touches_no_row_runs_no_trigger(world, ana, triggers, method, members):
    world.insert(DATA_TABLE, nome="Rui", idade=1)
    triggers(RECORD, f"before_{method_word(method)}", f"after_{method_word(method)}")
    answer = restgate.process_data(table_request(id=999, **members), method, ana)
    assert answer == []
    assert seen(world) == []
    assert [(r["nome"], r["idade"]) for r in world.data()] == [("Rui", 1)]


def method_word(method):
    return {"POST": "insert", "PUT": "update", "DELETE": "delete"}[method]


def test_triggers_see_the_rows_a_write_touched(world, ana, triggers):
    row = world.insert(DATA_TABLE, nome="Rui", idade=1)
    triggers(RECORD, "after_update", "after_delete")
    restgate.process_data(table_request(id=row, data={"idade": 2}), "PUT", ana)
    restgate.process_data(table_request(id=row), "DELETE", ana)
    [updated, deleted] = seen(world)
    assert (updated["old"]["idade"], updated["new"]["idade"]) == (1, 2)
    assert deleted["old"]["nome"] == "Rui" and deleted["new"] == {}
    assert Db(f"select count(*) as n from {DATA_TABLE}").execute()["n"][0] == 0


@pytest.mark.parametrize("flag", ["before_update", "after_update"])
def test_a_trigger_that_swallows_a_failed_statement_fails_the_write_naming_it(
    world, ana, triggers, flag
):
    row = world.insert(DATA_TABLE, nome="Rui", idade=1)
    triggers("try:\n    conn.query('select 1/0').execute()\nexcept Exception:\n    pass\n", flag)
    answer = restgate.process_data(table_request(id=row, data={"idade": 2}), "PUT", ana)
    assert answer["error"].startswith(FAILED) and "division by zero" in answer["error"]
    assert [(r["nome"], r["idade"]) for r in world.data()] == [("Rui", 1)]


@pytest.mark.parametrize("method, members", [("PUT", {"data": {"idade": 5}}), ("DELETE", {})])
def test_a_row_committed_between_the_look_up_and_the_write_runs_its_triggers(
    world, ana, triggers, monkeypatch, method, members
):
    # The look-up finds no row; another writer commits it before the write, which then
    # touches it: its triggers run all the same, with that row as old.
    triggers(RECORD, f"before_{method_word(method)}", f"after_{method_word(method)}")
    look_up = triggers_module._first_row
    arrived = []

    def committed_meanwhile(db, table, conditions):
        old = look_up(db, table, conditions)
        if not arrived:
            arrived.append(world.insert(DATA_TABLE, id=50, nome="Rui", idade=1))
        return old

    monkeypatch.setattr(triggers_module, "_first_row", committed_meanwhile)
    answer = restgate.process_data(table_request(id=50, **members), method, ana)
    assert answer == [{"id": 50}]
    assert [(event["event"], event["old"]["nome"]) for event in seen(world)] == [
        ("BEFORE", "Rui"),
        ("AFTER", "Rui"),
    ]
