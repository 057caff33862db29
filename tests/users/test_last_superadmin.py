"""An installation with accounts keeps an active super-administrator, whoever writes the users
table; and only an installation without any account offers the first start."""

import threading

import psycopg
import pytest
from harness import Grid, stand_in_grid

from .conftest import open_page, session_user, texts

LAST = (
    "Esta conta é o último super administrador ativo: ela não pode mudar de tipo, ser desativada "
    "nem excluída. Dê antes o tipo superadmin a outra conta ativa."
)
USERS_KEY = "_df_utils.library.crud_users"


def refused(records, sql, params=()):
    with pytest.raises(psycopg.Error) as caught:
        records.run(sql, params)
    assert caught.value.sqlstate == "QV001" and caught.value.diag.message_primary == LAST


@pytest.mark.parametrize(
    "sql",
    [
        "update users set type = 'admin' where id = %(raiz)s",
        "update users set type = 'user'",  # the whole table at once
        "update users set active = false where id = %(raiz)s",
        "update users set active = null where id = %(raiz)s",
        "delete from users where id = %(raiz)s",
        "delete from users where type = 'superadmin'",
        # Renamed and demoted at once; an upsert, a writable query and a merge that demote.
        "update users set login = 'chefe@x.com', type = 'admin' where id = %(raiz)s",
        "insert into users (login, type) values ('RAIZ@empresa.com', 'admin') "
        "on conflict (lower(login)) do update set type = excluded.type",
        "with gone as (update users set active = false where id = %(raiz)s returning id) "
        "select count(*) from gone",
        "merge into users u using (select %(raiz)s as id) s on u.id = s.id "
        "when matched then update set type = 'user'",
        "merge into users u using (select %(raiz)s as id) s on u.id = s.id when matched then delete",
        # Two super-administrators, both demoted in one statement.
        "update users set type = 'admin' where type = 'superadmin' or id = %(ana)s",
    ],
)
def test_the_last_active_super_administrator_stays_one(records, sql):
    raiz = records.user("raiz@empresa.com", "superadmin", password="r")
    ana = records.user("ana@x.com", "admin", password="a")
    records.user("off@x.com", "superadmin", password="o", active=False)  # counts for nothing
    if "or id" in sql:
        records.run("update users set type = 'superadmin' where id = %s", (ana,))
    refused(records, sql % {"raiz": raiz, "ana": ana})
    assert records.account(raiz)["type"] == "superadmin" and records.account(raiz)["active"]


def test_another_active_super_administrator_lets_one_go(records):
    raiz = records.user("raiz@empresa.com", "superadmin", password="r")
    ana = records.user("ana@x.com", "admin", password="a")
    # Handing the role over in one statement, then demoting the old one, are both fine.
    records.run(
        "update users set type = case when id = %s then 'superadmin' else 'admin' end "
        "where id in (%s, %s)",
        (ana, raiz, ana),
    )
    assert records.account(raiz)["type"] == "admin"
    refused(records, "update users set active = false where id = %s", (ana,))
    records.run("update users set type = 'superadmin' where id = %s", (raiz,))
    records.run("update users set active = false where id = %s", (ana,))
    records.run("update users set fullname = 'Raiz', login = 'chefe@x.com' where id = %s", (raiz,))
    # Emptying the table altogether leaves an installation that starts anew.
    records.run("delete from users")


@pytest.mark.parametrize("isolation", ["read committed", "repeatable read", "serializable"])
def test_two_demotions_at_once_leave_one_super_administrator(records, installation, isolation):
    # A package or a db job may run its writes at any isolation level: the older snapshot of a
    # repeatable read must not count the other one, demoted meanwhile, as still there.
    first = records.user("a@x.com", "superadmin", password="a")
    second = records.user("b@x.com", "superadmin", password="b")
    outcome = []

    def demote_second():
        with installation.connect(autocommit=False) as other:
            try:
                other.execute(f"set transaction isolation level {isolation}")
                other.execute("update users set type = 'admin' where id = %s", (second,))
                other.commit()
                outcome.append("done")
            except psycopg.Error as error:
                outcome.append(error.sqlstate)

    with installation.connect(autocommit=False) as one:
        one.execute(f"set transaction isolation level {isolation}")
        one.execute("update users set type = 'admin' where id = %s", (first,))
        waiting = threading.Thread(target=demote_second)
        waiting.start()
        # The second write waits for the first one's lock before it counts.
        while not records.rows(
            "select 1 from pg_stat_activity where wait_event_type = 'Lock' "
            "and query like 'update users set type%%'"
        ):
            assert waiting.is_alive(), outcome
        one.commit()
    waiting.join(timeout=20)
    # Refused by the rule, or (a snapshot taken too early) as a conflict to run again.
    assert outcome in (["QV001"], ["40001"])
    assert records.account(first)["type"] == "admin"
    assert records.account(second)["type"] == "superadmin"


@pytest.mark.parametrize("change", ["type", "active", "delete"])
def test_the_users_page_says_why_it_keeps_the_last_super_administrator(
    monkeypatch, records, change
):
    raiz = records.user("raiz@empresa.com", "superadmin", password="r", fullname="Raiz")
    records.user("ana@x.com", "admin", password="a")
    stand_in_grid(monkeypatch, Grid([raiz]))
    at = open_page("pages/users.py", session_user(records, raiz))
    at.button(key=f"{USERS_KEY}_btn_{'del' if change == 'delete' else 'upd'}_").click().run()
    if change == "type":
        [kind] = [s for s in at.selectbox if s.label == "type"]
        kind.select("admin")
    elif change == "active":
        [active] = [c for c in at.checkbox if c.label == "active"]
        active.uncheck()
    [submit] = [
        b
        for b in at.button
        if b.key and b.key.startswith("FormSubmitter:") and "informarsenha" not in b.key
    ]
    at = submit.click().run()
    assert LAST in texts(at.error)
    stored = records.account(raiz)
    assert (stored["type"], stored["active"]) == ("superadmin", True)


@pytest.mark.parametrize(
    "sql",
    [
        # Emptied, then filled again before the transaction ends: a package or a db job that
        # replaces the accounts must bring an active super-administrator along.
        "do $$ begin delete from users; "
        "insert into users (login, type) values ('nova@x.com', 'admin'); end $$",
        "do $$ begin delete from users; "
        "insert into users (login, type, active) values ('nova@x.com', 'superadmin', false); end $$",
        "do $$ begin truncate users cascade; "
        "insert into users (login, type) values ('nova@x.com', 'user'); end $$",
    ],
)
def test_an_emptied_table_filled_again_at_once_keeps_a_super_administrator(records, sql):
    raiz = records.user("raiz@empresa.com", "superadmin", password="r")
    refused(records, sql)
    assert records.account(raiz)["type"] == "superadmin"


def test_accounts_replaced_with_a_super_administrator_among_them(records):
    records.user("raiz@empresa.com", "superadmin", password="r")
    records.run(
        "do $$ begin delete from users; insert into users (login, type) "
        "values ('nova@x.com', 'user'), ('chefe@x.com', 'superadmin'); end $$"
    )
    records.run("delete from users")  # emptied: a new start
    records.run("insert into users (login, type) values ('nova@x.com', 'user')")


ADMIN = "insert into users (login, type) values ('nova@x.com', 'admin')"
CHIEF = "insert into users (login, type) values ('chefe@x.com', 'superadmin')"


@pytest.mark.parametrize(
    "steps, kept",
    [
        # Savepoints: what is rolled back neither empties the table nor brings a
        # super-administrator along; what is released counts.
        (["delete from users", "savepoint s", ADMIN, "release s"], False),
        (["delete from users", "savepoint s", CHIEF, "rollback to s", ADMIN], False),
        (["savepoint s", "delete from users", "rollback to s", ADMIN], True),
        (["delete from users", "copy users (login, type) from stdin"], False),
        # Checked at once, then the super-administrator brought along is taken away again.
        (
            [
                "set constraints all immediate",
                "delete from users",
                CHIEF,
                ADMIN,
                "delete from users where type = 'superadmin'",
            ],
            False,
        ),
    ],
)
def test_accounts_refilled_step_by_step_keep_a_super_administrator(
    records, installation, steps, kept
):
    raiz = records.user("raiz@empresa.com", "superadmin", password="r")
    try:
        with installation.connect(autocommit=False) as one:
            for step in steps:
                if step.startswith("copy"):
                    with one.cursor().copy(step) as copy:
                        copy.write_row(("nova@x.com", "admin"))
                else:
                    one.execute(step)
            one.commit()
        outcome = "done"
    except psycopg.Error as error:
        outcome = error.sqlstate
    assert outcome == ("done" if kept else "QV001")
    assert records.account(raiz)["type"] == "superadmin"
