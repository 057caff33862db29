"""get_user and the permission checks, against grants written in the database."""

import pytest
from fastapi import HTTPException
from utils.pyx import restgate


def assert_refused(call):
    with pytest.raises(HTTPException) as raised:
        call()
    assert raised.value.status_code == 401
    assert raised.value.detail == "Could not validate credentials"
    assert raised.value.headers == {"WWW-Authenticate": "Bearer"}


def caller(login):
    return {"email": login, "id": 0, "password": ""}


@pytest.mark.parametrize("by_session", [False, True, 0, 1])
def test_unknown_and_inactive_logins_raise_the_credentials_exception(world, by_session):
    world.user("parado@example.com", token="x", active=False)
    assert_refused(lambda: restgate.get_user("ninguem@example.com", by_session))
    assert_refused(lambda: restgate.get_user("parado@example.com", by_session))


def test_the_caller_record_carries_the_verifier_or_the_session(world):
    from utils.library.login import checkPassword

    ana = world.user("ana@example.com", token="segredo-ana")
    bia = world.user("bia@example.com")
    world.run("update users set sessionid = 'sessao-1' where id = %s", ana)

    record = restgate.get_user("ana@example.com")
    assert (record["email"], record["id"]) == ("ana@example.com", ana)
    assert checkPassword("segredo-ana", record["password"])
    assert "segredo-ana" not in record["password"]
    assert restgate.get_user("ana@example.com", by_session=True)["password"] == "sessao-1"
    assert restgate.get_user("bia@example.com") == {
        "email": "bia@example.com",
        "id": bia,
        "password": "",
    }
    assert restgate.get_user("ana@example.com", by_session=None) is None
    assert restgate.get_user("ana@example.com", by_session="sim") is None


@pytest.mark.parametrize("email", [None, 7])
def test_get_user_takes_only_a_text(world, email):
    with pytest.raises(TypeError):
        restgate.get_user(email)


def test_task_rights(world):
    ana = world.user("ana@example.com")
    bia = world.user("bia@example.com")
    cid = world.user("cid@example.com")
    world.user("chefe@example.com", type="superadmin")
    granted = world.task("granted")
    world.task("bare")
    world.task("off", active=False)
    world.task("private", api=False)
    world.grant_task(granted, user=ana)
    world.grant_task(granted, group=world.group("equipe", bia))
    world.group("outros", cid)

    cases = {
        ("ana@example.com", "granted"): True,
        ("bia@example.com", "granted"): True,  # through her group
        ("cid@example.com", "granted"): False,  # his group holds no grant
        ("chefe@example.com", "granted"): True,
        ("chefe@example.com", "bare"): True,  # no grant rows: super-administrators only
        ("ana@example.com", "bare"): False,
        ("chefe@example.com", "off"): False,
        ("chefe@example.com", "private"): False,
        ("chefe@example.com", "missing"): False,
    }
    seen = {
        (login, task): restgate.get_task_permission(task, caller(login)) for login, task in cases
    }
    assert seen == cases
    assert restgate.get_task_permission("granted", None) is False
    assert restgate.get_task_permission("granted", {}) is False


def test_table_rights(world):
    ana = world.user("ana@example.com")
    bia = world.user("bia@example.com")
    cid = world.user("cid@example.com")
    world.user("chefe@example.com", type="superadmin")
    world.user("dora@example.com", type="superadmin")
    dyn = world.dyntype()
    equipe = world.group("equipe", bia, ana)
    world.group("outros", cid)
    # Ana's own row: select only, insert explicitly refused, the rest left to her groups.
    world.grant_type(
        dyn,
        user=ana,
        perform_select=True,
        perform_insert=False,
        perform_update=None,
        perform_delete=None,
    )
    # The group row allows everything but delete.
    world.grant_type(dyn, group=equipe, perform_delete=False)
    chefe_type = world.dyntype("chefe_only")
    world.grant_type(
        chefe_type,
        group=world.group("vazio"),
        perform_insert=False,
        perform_update=False,
        perform_delete=False,
    )

    def allowed(login, table="api_clientes"):
        return {
            method
            for method in ("GET", "POST", "PUT", "DELETE", "get", "PATCH")
            if restgate.get_table_permission(table, caller(login), method)
        }

    assert allowed("ana@example.com") == {"GET", "PUT"}  # own false beats the group's true
    assert allowed("bia@example.com") == {"GET", "POST", "PUT"}
    assert allowed("cid@example.com") == set()
    # A super-administrator needs a grant row too; a group's row counts for him.
    assert allowed("chefe@example.com") == {"GET", "POST", "PUT"}
    assert allowed("chefe@example.com", "chefe_only") == {"GET"}
    assert allowed("cid@example.com", "chefe_only") == set()
    assert allowed("ana@example.com", "nenhuma") == set()


def test_a_group_row_counts_only_for_its_members(world):
    ana = world.user("ana@example.com")
    world.user("bia@example.com")
    dyn = world.dyntype()
    # Ana holds an own row without flags; the only group row is of a group she is not in.
    world.grant_type(
        dyn,
        user=ana,
        perform_select=None,
        perform_insert=None,
        perform_update=None,
        perform_delete=None,
    )
    world.grant_type(dyn, group=world.group("alheio"))
    for method in ("GET", "POST", "PUT", "DELETE"):
        assert not restgate.get_table_permission("api_clientes", caller("ana@example.com"), method)


def test_api_get_doc_answers_only_to_the_granted(world):
    ana = world.user("ana@example.com")
    world.user("bia@example.com")
    task = world.task("doc", code='"""Soma a e b."""\nreturn a + b')
    world.grant_task(task, user=ana)
    assert restgate.api_get_doc("doc", caller("ana@example.com")) == "Soma a e b."
    assert restgate.api_get_doc("doc", caller("bia@example.com")) == ""
    assert restgate.api_get_doc("doc", None) == ""
