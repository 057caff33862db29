"""Db against PostgreSQL and a SQLite file: table methods, checks, transactions, cache, frames."""

import threading
import time
import uuid
from contextlib import contextmanager
from datetime import date
from decimal import Decimal

import numpy as np
import pandas as pd
import psycopg
import pytest
from utils.library import db as dbmodule
from utils.library.db import Db, quote_table

from .conftest import count

ROWS = [
    {"name": "ana", "qty": 3, "price": 1.5, "active": True},
    {"name": "bia", "qty": None, "price": 2.25, "active": False},
    {"name": "caio", "qty": 1, "price": None, "active": True},
]


def fill(connection, table):
    db = Db(pdatabase=connection)
    for row in ROWS:
        db.insert(table, row)
    return db


SELECTS = [
    ({"fields": "*"}, None, 3),
    ({"fields": {}}, None, 3),
    ({"fields": {"name": "Nome", "coalesce(qty, 0)": "Qtd"}}, ["Nome", "Qtd"], 3),
    ({"fields": "name, qty"}, ["name", "qty"], 3),
    ({"conditions": {"name": "bia"}}, None, 1),
    ({"conditions": {"qty": None}}, None, 1),
    ({"conditions": {"active": True, "qty": 3}}, None, 1),
    ({"conditions": " where qty >= :least", "params": {"least": 2}}, None, 1),
    ({"conditions": {"name": "nobody"}}, None, 0),
]


@pytest.mark.parametrize(("arguments", "columns", "rows"), SELECTS)
def test_select_forms(items, arguments, columns, rows):
    connection, table = items
    frame = fill(connection, table).select(table, **arguments)
    assert len(frame) == rows
    expected = columns or ["id", "name", "qty", "price", "active", "made", "seen", "meta", "tags"]
    assert list(frame.columns) == expected
    assert list(frame.index) == list(range(rows))


@pytest.mark.parametrize(
    ("orderby", "names"),
    [
        ({"Nome": "desc"}, ["caio", "bia", "ana"]),  # by caption
        ({"coalesce(qty, 0)": "asc", "name": "asc"}, ["bia", "caio", "ana"]),  # by expression
        ("qty desc, name", None),  # a text: nulls sort as each database sorts them
    ],
)
def test_select_order(items, orderby, names):
    connection, table = items
    db = fill(connection, table)
    frame = db.select(table, {"name": "Nome", "coalesce(qty, 0)": "Qtd"}, None, orderby)
    if names is None:
        names = list(db.query(f"select name from {table} order by {orderby}").execute()["name"])
    assert list(frame["Nome"]) == names


def test_order_keys_cannot_inject(pg_items):
    db = fill("postgresql", pg_items)
    with pytest.raises(Exception, match="does not exist"):
        db.select(pg_items, "*", None, {"id; delete from host_items; --": "asc"})
    with pytest.raises(ValueError):
        db.select(pg_items, "*", None, {"id": "asc; delete from host_items"})
    assert count("postgresql", pg_items) == 3


def test_names_are_quoted_as_identifiers():
    db = Db()
    db.query('drop table if exists "Host Mixed"').execute(result=False)
    db.query('create table "Host Mixed" (id serial, "order" text, "Valor" int)').execute(
        result=False
    )
    try:
        db.insert("Host Mixed", {"order": "first", "Valor": 1})
        db.insert("public.Host Mixed", {"order": "second", "Valor": 2})
        db.update('public."Host Mixed"', {"Valor": 20}, {"order": "second"})
        db.delete("Host Mixed", {"order": "first"})
        frame = db.select("Host Mixed", {"order": "o", "Valor": "v"})
        assert frame.to_dict("records") == [{"o": "second", "v": 20}]
        assert quote_table('public."A ""b"""') == '"public"."A ""b"""'
        with pytest.raises(ValueError):
            quote_table("a.b.c.d")
    finally:
        db.query('drop table "Host Mixed"').execute(result=False)


@pytest.mark.parametrize("condition", [None, {}, "", "   "])
def test_update_and_delete_without_condition_are_refused(items, condition):
    connection, table = items
    db = fill(connection, table)
    with pytest.raises(ValueError, match="sem condição"):
        db.update(table, {"name": "x"}, condition)
    with pytest.raises(ValueError, match="sem condição"):
        db.delete(table, condition)
    assert count(connection, table, "name = 'x'") == 0
    assert count(connection, table) == 3


def test_writes_give_what_returning_asks(items):
    connection, table = items
    db = Db(pdatabase=connection)
    row = db.insert(table, {"name": "ana", "qty": 2})
    assert list(row.columns) == ["id"] and row.loc[0, "id"] > 0  # the id, by default
    whole = db.insert(table, {"name": "eva"}, returning="*")
    assert whole.loc[0, "name"] == "eva" and "qty" in whole.columns
    db.delete(table, {"name": "eva"}, returning=None)
    assert list(db.insert(table, {"name": "bia"}, returning="id").columns) == ["id"]
    assert db.insert(table, {"name": "caio"}, returning=None) is None
    assert db.insert(table, {"name": "duda"}, returning="") is None
    db.delete(table, {"name": "duda"}, returning=None)
    changed = db.update(table, {"qty": 5}, " where name <> 'caio'", returning="id, qty")
    assert sorted(changed["qty"]) == [5, 5]
    assert len(db.delete(table, {"name": "bia"})) == 1
    assert (
        db.model(
            action="UPDATE",
            table=table,
            fields={"qty": 9},
            filter={"name": "ana"},
            params={"for": "triggers"},
            returning="qty",
        ).loc[0, "qty"]
        == 9
    )
    assert list(db.model(action="insert", table=table, fields={"name": "duda"}).columns) == ["id"]
    assert len(db.model(action="DELETE", table=table, filter={"name": "duda"})) == 1
    with pytest.raises(ValueError):
        db.model(action="TRUNCATE", table=table)
    assert sorted(db.select(table, {"name": "n"})["n"]) == ["ana", "caio"]


def test_a_table_without_an_id_gives_its_whole_rows(pg_items):
    with Db().transaction() as tx:
        tx.query("create table no_id_rows (code text, qty int)").execute(result=False)
        row = tx.insert("no_id_rows", {"code": "a", "qty": 1})
        assert list(row.columns) == ["code", "qty"]
        assert list(tx.update("no_id_rows", {"qty": 2}, {"code": "a"}).columns) == ["code", "qty"]
        tx.query("drop table no_id_rows").execute(result=False)


def test_json_and_array_columns(pg_items):
    db = Db()
    db.insert(pg_items, {"name": "a", "meta": [1, {"b": 2}], "tags": [3, 4]})
    db.insert(pg_items, {"name": "b", "meta": {"k": "v"}, "tags": []})
    frame = db.select(pg_items, {"meta": "meta", "tags": "tags"}, None, {"name": "asc"})
    assert frame.to_dict("records") == [
        {"meta": [1, {"b": 2}], "tags": [3, 4]},
        {"meta": {"k": "v"}, "tags": []},
    ]


def test_frames_keep_types(pg_items):
    db = fill("postgresql", pg_items)
    frame = db.select(pg_items, "*", None, {"id": "asc"})
    assert str(frame["id"].dtype) == "int64"
    assert str(frame["qty"].dtype) == "Int64"  # a null among integers: still integers
    assert frame["qty"].tolist()[0] == 3 and frame["qty"].isna().tolist() == [False, True, False]
    assert str(frame["price"].dtype) == "float64"  # numeric arrives as float
    assert frame["name"].dtype == object and frame.loc[0, "name"] == "ana"
    empty = db.select(pg_items, "*", {"name": "nobody"})
    assert empty.empty and list(empty.columns) == list(frame.columns)
    assert [str(empty[c].dtype) for c in ("id", "price", "name")] == ["int64", "float64", "object"]
    assert Db("insert into host_items (name) values ('x')").execute().empty


KINDS = """
select * from (values
    (1, 'a', 1.5::numeric, date '2026-01-02', 7, timestamptz '2026-01-02 03:04:05+00',
     timestamp '2026-01-02 03:04:05', true, false, '{"k": [1]}'::jsonb, array[1, 2],
     9007199254740993::int8),
    (2, null, null, null, null, null, null, null, true, null, null, null)
) t(i, t, n, d, ni, tz, ts, bn, b, j, a, big)
"""


def test_frames_of_every_kind_of_column():
    frame = Db(KINDS).execute()
    dtypes = {name: str(dtype) for name, dtype in frame.dtypes.items()}
    assert dtypes == {
        "i": "int64",
        "t": "object",
        "n": "float64",
        "d": "object",
        "ni": "Int64",
        "tz": "datetime64[us, UTC]",
        "ts": "datetime64[us]",
        "bn": "object",
        "b": "bool",
        "j": "object",
        "a": "object",
        "big": "Int64",
    }
    first, second = frame.astype(object).where(frame.notna(), None).to_dict("records")
    assert first == {
        "i": 1,
        "t": "a",
        "n": 1.5,
        "d": date(2026, 1, 2),
        "ni": 7,
        "tz": pd.Timestamp("2026-01-02 03:04:05", tz="UTC"),
        "ts": pd.Timestamp("2026-01-02 03:04:05"),
        "bn": True,
        "b": False,
        "j": {"k": [1]},
        "a": [1, 2],
        "big": 9007199254740993,  # past what a float holds exactly
    }
    assert second == dict.fromkeys(first, None) | {"i": 2, "b": True}


def test_df_clean_gives_plain_values(pg_items):
    db = fill("postgresql", pg_items)
    db.update(
        pg_items,
        {"made": "2024-05-06", "seen": "2024-05-06 07:08:09", "meta": {"a": 1}},
        {"name": "ana"},
    )
    frame = db.select(
        pg_items,
        {
            "name": "name",
            "qty": "qty",
            "price": "price",
            "made": "made",
            "seen": "seen",
            "meta": "meta",
        },
        None,
        {"name": "asc"},
    )
    records = db.df_clean(frame).to_dict("records")
    assert records[0] == {
        "name": "ana",
        "qty": 3,
        "price": 1.5,
        "made": "2024-05-06",
        "seen": "2024-05-06 07:08:09",
        "meta": {"a": 1},
    }
    assert records[1]["qty"] is None and records[2]["price"] is None
    assert type(records[0]["qty"]) is int
    assert list(db.df_clean(frame).columns) == list(frame.columns)


CHECKS = [
    "insert into {t} (name) values ('checked')",
    "delete from {t}",
    "update {t} set name = 'checked'",
    "drop table {t}",
    "create table host_made_by_check (a int)",
    "delete from {t}; commit; insert into {t} (name) values ('checked')",
    "create table host_made_by_check (a int); insert into host_made_by_check values (:x)",
    "copy (select 1) to '/dev/null'",
]


@pytest.mark.parametrize("autocommit", [True, False])
@pytest.mark.parametrize("statement", CHECKS)
def test_a_check_leaves_no_change(items, statement, autocommit):
    connection, table = items
    fill(connection, table)
    faulty, message = Db(
        statement.format(t=table), pdatabase=connection, pautocommit=autocommit
    ).execute(checksyntax=True)
    assert (faulty, message) == (False, "SQL OK")
    assert count(connection, table) == 3
    assert count(connection, table, "name = 'checked'") == 0
    probe = Db("select * from host_made_by_check", pdatabase=connection).execute(checksyntax=True)
    assert probe[0] is True


@pytest.mark.parametrize(
    ("statement", "found"),
    [
        ("select nope from {t}", "nope"),
        ("selec 1", "selec"),
        ("select 1; select * from nada", "nada"),
    ],
)
def test_a_check_reports_faults(items, statement, found):
    connection, table = items
    faulty, message = (
        Db().query(statement.format(t=table), pdatabase=connection).execute(checksyntax=True)
    )
    assert faulty is True and found in message


def test_a_check_takes_unbound_names_and_bad_connections():
    assert Db("select * from param where key = :k and value = :v").execute(checksyntax=True) == (
        False,
        "SQL OK",
    )
    faulty, message = Db(pdatabase="nowhere").query("select 1").execute(checksyntax=True)
    assert faulty is True and "nowhere" in message


@pytest.mark.parametrize("connection", ["postgresql", "lite"])
def test_a_transaction_commits_together_or_not_at_all(connection):
    table = "host_items"
    Db(pdatabase=connection).query(f"drop table if exists {table}").execute(result=False)
    Db(pdatabase=connection).query(f"create table {table} (name text)").execute(result=False)
    try:
        with pytest.raises(RuntimeError):
            with Db(pdatabase=connection).transaction() as t:
                t.insert(table, {"name": "first"}, returning=None)
                Db(pdatabase=connection).insert(table, {"name": "second"}, returning=None)
                with Db(pdatabase=connection).transaction() as inner:  # joins the outer one
                    inner.insert(table, {"name": "third"}, returning=None)
                raise RuntimeError("the block fails")
        assert count(connection, table) == 0

        def write(t):
            t.insert(table, {"name": "first"}, returning=None)
            Db(pdatabase=connection).insert(table, {"name": "second"}, returning=None)
            return "done"

        assert Db(pdatabase=connection).transaction(write) == "done"
        assert count(connection, table) == 2
    finally:
        Db(pdatabase=connection).query(f"drop table {table}").execute(result=False)


@pytest.fixture
def keyed(installation):
    """The empty table host_keyed (code primary key, note)."""
    Db("drop table if exists host_keyed").execute(result=False)
    Db("create table host_keyed (code int primary key, note text)").execute(result=False)
    yield "host_keyed"
    Db("drop table host_keyed").execute(result=False)


def add(db, code, note=""):
    db.insert("host_keyed", {"code": code, "note": note}, returning=None)


def skip_refused_in_the_block(t):
    for code in (1, 1, 2):
        try:
            add(t, code)
        except Exception:
            pass


def skip_refused_in_inner_blocks(t):
    for code in (1, 1, 2):
        try:
            with t.transaction() as inner:
                add(inner, code, "inner")
        except Exception:
            pass


def catch_a_failed_inner_block(t):
    add(t, 1)
    try:
        with t.transaction() as inner:
            add(inner, 2)
            raise ValueError("refused")
    except ValueError:
        pass
    add(t, 3)


def an_inner_block_ends_normally_after_a_failure(t):
    add(t, 1)
    with pytest.raises(dbmodule.TransactionFailed, match="duplicate key"):
        with t.transaction() as inner:
            add(inner, 2)
            try:
                add(inner, 1)
            except Exception:
                pass
    add(t, 3)


def undo_a_block_after_its_inner_block_failed(t):
    add(t, 1)
    try:
        with t.transaction() as middle:
            add(middle, 2)
            try:
                with middle.transaction() as inner:
                    add(inner, 3)
                    raise ValueError("inner refused")
            except ValueError:
                pass
            add(middle, 4)
            raise ValueError("middle refused")
    except ValueError:
        pass
    add(t, 5)


def a_statement_fails_three_blocks_deep(t):
    add(t, 1)
    with t.transaction() as middle:
        add(middle, 2)
        try:
            with middle.transaction() as inner:
                add(inner, 3)
                with inner.transaction() as deepest:
                    add(deepest, 4)
                    try:
                        add(deepest, 1)
                    except Exception:
                        pass
        except dbmodule.TransactionFailed:
            pass
        add(middle, 5)
    add(t, 6)


def undo_a_block_that_made_a_savepoint_of_its_own(t):
    add(t, 1)
    try:
        with t.transaction() as inner:
            add(inner, 2)
            inner.query("savepoint qorva_block").execute(result=False)
            with inner.transaction() as deepest:
                add(deepest, 3)
            raise ValueError("refused")
    except ValueError:
        pass
    add(t, 4)


@pytest.mark.parametrize(
    "block, stored",
    [
        (undo_a_block_after_its_inner_block_failed, [1, 5]),
        (a_statement_fails_three_blocks_deep, [1, 2, 5, 6]),
        (undo_a_block_that_made_a_savepoint_of_its_own, [1, 4]),
        (skip_refused_in_the_block, None),
        (skip_refused_in_inner_blocks, [1, 2]),
        (catch_a_failed_inner_block, [1, 3]),
        (an_inner_block_ends_normally_after_a_failure, [1, 3]),
    ],
)
def test_a_caught_failure_never_reports_an_undone_transaction_as_committed(keyed, block, stored):
    # A failing statement aborts PostgreSQL's transaction: the block whose statement failed
    # raises with that statement's error; an inner block is a save point, undone alone.
    if stored is None:
        with pytest.raises(dbmodule.TransactionFailed, match="nada foi gravado.*duplicate key"):
            Db().transaction(block)
        assert Db("select code from host_keyed").execute().empty
        return
    Db().transaction(block)
    assert Db("select code from host_keyed order by code").execute()["code"].to_list() == stored
    # The connection goes back to the pool clean.
    assert Db("select 1 as n").execute()["n"].to_list() == [1]


def test_a_statement_after_a_caught_failure_names_the_first(keyed):
    # PostgreSQL refuses every statement after a failed one with "current transaction is
    # aborted": the statement says which failed first instead.
    with pytest.raises(dbmodule.TransactionFailed, match="duplicate key"):
        with Db().transaction() as t:
            add(t, 1)
            with pytest.raises(Exception, match="adapt"):  # refused before it reaches the server
                t.query("select :x as x", {"x": object()}).execute()
            try:
                add(t, 1)
            except Exception:
                pass
            for read in (lambda: add(t, 2), lambda: dbmodule.rows_together([t.query("select 1")])):
                with pytest.raises(
                    dbmodule.TransactionFailed, match="nada foi gravado.*duplicate key"
                ):
                    read()
    assert Db("select code from host_keyed").execute().empty


def test_another_thread_does_not_join_a_transaction(pg_items):
    seen = []
    with Db().transaction() as t:
        t.insert(pg_items, {"name": "inside"}, returning=None)
        reader = threading.Thread(target=lambda: seen.append(count("postgresql", pg_items)))
        reader.start()
        reader.join()
        assert count("postgresql", pg_items) == 1  # this thread sees its own write
    assert seen == [0]


# What a caller may do to the frame it was handed.
CHANGES = {
    "cell": lambda frame: frame.loc.__setitem__((0, "n"), 1000),
    "column": lambda frame: frame.__setitem__("n", 1000),
    "in place": lambda frame: frame.clip(upper=0, inplace=True),
    "new column": lambda frame: frame.insert(1, "extra", 1),
}


@pytest.mark.parametrize("change", CHANGES)
def test_the_cache_keeps_frames_for_their_ttl_and_hands_out_copies(items, change):
    connection, table = items
    db = fill(connection, table)
    sql = f"select count(*) as n from {table} where name <> :skip"
    cached = lambda ttl: db.query(sql, {"skip": "-"}, pttl=ttl).execute()  # noqa: E731
    first = cached(60)
    CHANGES[change](first)
    second = cached(60)
    CHANGES[change](second)  # a frame the cache handed out, changed by its caller
    db.insert(table, {"name": "new"})
    assert cached(60).to_dict("list") == {"n": [3]}  # kept, and untouched by both callers
    assert db.query(sql, {"skip": "x"}, pttl=60).execute().iat[0, 0] == 4  # other bind values
    assert db.query(sql, {"skip": "-"}).execute().iat[0, 0] == 4  # no pttl, no cache
    assert cached(0.0001).iat[0, 0] == 4
    time.sleep(0.01)
    assert cached(0.0001).iat[0, 0] == 4


# Object columns as a read or a caller may hand the cache: a cell that can be changed in place
# must reach each taker as its own, whatever the column's other cells are.
KEPT_COLUMNS = {
    "texts and missing ones": ["a", None, np.nan],
    "days and NaT": [date(2026, 1, 1), pd.NaT, None],
    "numpy's numbers": [np.int64(1), np.float64(2.5), None],
    "decimals and UUIDs": [Decimal("1.5"), uuid.UUID(int=7), None],
    "a dict after texts": ["a", "b", {"k": [1]}],
    "a list after whole numbers": [1, 2, [3]],
    "a list among decimals": [1.5, [2], None],
    "a byte array after bytes": [b"a", bytearray(b"b"), None],
    "an array": [np.array([1, 2]), None, None],
}


def _change_in_place(cell) -> None:
    """Changes the cell and each dict and list in it."""
    if isinstance(cell, dict):
        for value in list(cell.values()):
            _change_in_place(value)
        cell["k"] = "changed"
    elif isinstance(cell, list | bytearray):
        for value in list(cell):
            _change_in_place(value)
        cell.extend(cell)
    elif isinstance(cell, np.ndarray):
        cell[0] = 99


@pytest.mark.parametrize("cells", KEPT_COLUMNS.values(), ids=KEPT_COLUMNS)
def test_the_cache_hands_each_taker_cells_of_its_own(cells):
    frame = pd.DataFrame({"c": pd.Series(cells, dtype=object), "n": [1, 2, 3]})
    shown = repr(frame.to_dict("list"))
    kept = dbmodule._Kept(frame)
    for cell in frame["c"]:  # the caller who put it keeps changing its own frame
        _change_in_place(cell)
    for _ in range(2):
        taken = kept.taken()
        assert repr(taken.to_dict("list")) == shown and list(taken.dtypes) == list(frame.dtypes)
        for cell in taken["c"]:
            _change_in_place(cell)


# A column of each kind a read gives, some under a name another column has too.
EVERY_KIND = """
select * from (values
  (1, '{"k": {"b": [1]}}'::jsonb, '[1, {"a": [2]}]'::json, '"s"'::jsonb, array[1, 2],
   array[array[1, 2], array[3, 4]], array['a', null], array[1.5, 'NaN']::numeric[],
   array['{"a": [1]}']::jsonb[], array['infinity', '2026-01-01']::timestamptz[],
   array['\\x01']::bytea[], array['[1,2)']::int4range[], '\\x0102'::bytea,
   '00000000-0000-0000-0000-000000000001'::uuid, 'NaN'::numeric,
   '2026-01-01 03:04+05'::timestamptz, 'infinity'::date, 'Infinity'::float8,
   '1 mon 2 days 03:00'::interval, row(1, 'a'), '[1,5)'::int4range,
   '{[1,2), [5,6)}'::int4multirange, '12:00+03'::timetz, '10.0.0.1/8'::inet),
  (2, '[1, [2]]', 'null', null, array[]::int[], null, array[]::text[], null, null, null, null,
   null, null, null, 1.5, '-infinity', null, '-Infinity', '-1 day', null, 'empty', null, null,
   null),
  (3, '3', '"t"', '"u"', null, null, null, null, null, null, null, null, null, null, null,
   null, null, 'NaN', null, null, null, null, null, null)
) v (n, j, j, s, a, a, texts, numbers, jsons, stamps, bytes, ranges, b, u, d, tz, day, f, i,
     pair, r, m, t, net)
where :rows
"""


@pytest.mark.parametrize("rows", [True, False], ids=["rows", "no rows"])
def test_a_cached_read_of_every_kind_hands_each_taker_cells_of_its_own(rows):
    def seen(frame):
        cells = frame.to_numpy().ravel()
        return list(frame.columns), list(frame.dtypes), repr(cells.tolist()), list(map(type, cells))

    fresh = seen(Db(EVERY_KIND, {"rows": rows}).execute())
    for _ in range(3):  # the first puts its frame, the others take it
        taken = Db(EVERY_KIND, {"rows": rows}, pttl=60).execute()
        assert seen(taken) == fresh
        for cell in taken.to_numpy().ravel():
            _change_in_place(cell)
    assert seen(Db(EVERY_KIND, {"rows": rows}).execute()) == fresh


def test_the_cache_is_bounded():
    for i in range(dbmodule.CACHE_ENTRIES + 20):
        Db("select :i as i", {"i": i}, pttl=60).execute()
    assert len(dbmodule._cache.entries) == dbmodule.CACHE_ENTRIES


def test_failures_raise_outside_a_page_run_even_with_pstop():
    with pytest.raises(Exception, match="nope"):
        Db("select * from nope", pstop=True).execute()
    with pytest.raises(Exception, match="nope"):
        Db(pstop=True).insert("nope", {"a": 1})


def test_pstop_shows_the_error_and_ends_the_page_run(host_home):
    from streamlit.testing.v1 import AppTest

    def page():
        import streamlit as st
        from utils.library.db import Db

        st.write("before")
        Db("select * from no_such_table", pstop=True).execute()
        st.write("after")

    app = AppTest.from_function(page).run()
    assert [e.value for e in app.error][0].startswith("Erro no banco de dados")
    assert "no_such_table" in app.error[0].value
    assert [m.value for m in app.markdown] == ["before"]
    assert not app.exception


def test_a_db_is_cheap_and_survives_del():
    db = Db(pdatabase="no connection of that name")  # nothing is resolved until a statement
    other = Db()
    other.__del__()
    other.__del__()
    assert other.query("select 1 as a").execute().iat[0, 0] == 1
    with pytest.raises(LookupError, match="no connection of that name"):
        db.query("select 1").execute()


def _answer_after_a_cut(kind):
    from utils.library.db import rows_together

    if kind == "small read":
        return Db("select 1 where true").rows()
    if kind == "reads together":
        answers = rows_together([Db("select 1 where true"), Db("select 2 where true")])
        return [rows for _, rows in answers]
    if kind == "frame":
        return Db("select 1 as n").execute()["n"].to_list()
    with Db().transaction() as db:
        return db.query("select 1 as n").execute()["n"].to_list()


def _end_other_sessions(installation):
    with installation.connect() as other:
        other.execute(
            # Waits for each to end, as a restart has them all ended before it answers again.
            "select pg_terminate_backend(pid, 10000) from pg_stat_activity"
            " where datname = current_database() and pid <> pg_backend_pid()"
        )


def _pooled_pids() -> set:
    return {Db("select pg_backend_pid() as pid").rows()[0][0] for _ in range(3)}


@contextmanager
def _terminated(installation):
    """Every pooled connection is ended, as a restart of the server ends them; gives their
    backends."""
    pids = _pooled_pids()
    _end_other_sessions(installation)
    yield pids


@contextmanager
def _idle_timed_out(installation):
    """The server ends every pooled connection that stays idle too long (57P05)."""
    with installation.connect() as other:
        other.execute("alter role current_user set idle_session_timeout = '400ms'")
    try:
        _end_other_sessions(installation)  # those made before the setting
        pids = _pooled_pids()  # made anew, with the time-out
        time.sleep(1.2)
        yield pids
    finally:
        with installation.connect() as other:
            other.execute("alter role current_user reset idle_session_timeout")
        _end_other_sessions(installation)


@pytest.mark.parametrize("ending", [_terminated, _idle_timed_out])
@pytest.mark.parametrize("kind", ["small read", "reads together", "frame", "transaction"])
def test_a_connection_closed_by_the_server_while_idle_is_replaced(installation, kind, ending):
    expected = {"reads together": [[(1,)], [(2,)]], "frame": [1], "transaction": [1]}
    with ending(installation) as gone:
        assert _answer_after_a_cut(kind) == expected.get(kind, [(1,)])
        assert Db("select pg_backend_pid() as pid").rows()[0][0] not in gone


@pytest.mark.parametrize("together", [False, True])
def test_a_small_read_survives_a_change_of_a_column_type(installation, pg_items, together):
    from utils.library.db import rows_together

    def read():
        query = Db(f"select qty from {pg_items} where name = :n", {"n": "ana"})
        if together:
            return rows_together([query, Db("select 1 where true")])[0][1]
        return query.rows()

    Db(f"insert into {pg_items} (name, qty) values ('ana', 3)").execute(result=False)
    for _ in range(8):  # the connection prepares the statement after a few runs
        assert read() == [(3,)]
    with installation.connect() as other:  # elsewhere: this connection's driver sees nothing
        other.execute(f"alter table {pg_items} alter column qty type text")
    assert read() == [("3",)]
    assert read() == [("3",)]


def test_one_db_serves_many_threads(pg_items):
    shared = Db()
    errors = []

    def work(i):
        try:
            shared.insert(pg_items, {"name": f"t{i}", "qty": i}, returning=None)
            assert (
                shared.query("select qty from host_items where name = :n", {"n": f"t{i}"})
                .execute()
                .iat[0, 0]
                == i
            )
        except Exception as error:  # noqa: BLE001
            errors.append(error)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(16)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == [] and count("postgresql", pg_items) == 16


def test_read_frame_matches_read_sql(pg_items):
    fill("postgresql", pg_items)
    ours = Db("select id, name, price from host_items order by id").execute()
    theirs = pd.read_sql(
        "select id, name, price from host_items order by id", dbmodule.get_engine()
    )
    assert ours.astype(object).where(ours.notna(), None).values.tolist() == (
        theirs.astype(object).where(theirs.notna(), None).values.tolist()
    )


@pytest.mark.parametrize(
    "statement",
    [
        "(select nextval('check_probe'))",
        "/* a note */ (select nextval('check_probe'))",
        "((select nextval('check_probe')) union (select 1)) order by 1",
        # The server ends a line comment at a carriage return too: two statements.
        "select 1 -- a note\r; select nextval('check_probe')",
    ],
)
def test_a_check_explains_a_select_and_does_not_run_it(statement):
    # A sequence moves on outside any transaction: only EXPLAIN leaves it where it was.
    Db("drop sequence if exists check_probe; create sequence check_probe").execute(result=False)
    checked = Db(statement).execute(checksyntax=True)
    moved_to = Db("select nextval('check_probe') as n").execute()["n"].tolist()
    Db("drop sequence check_probe").execute(result=False)
    assert checked == (False, "SQL OK") and moved_to == [1]


def test_a_read_in_a_transaction_fails_once_on_a_changed_column_type_and_writes_are_not_redone(
    installation, pg_items
):
    import psycopg

    def read_and_write(t):
        t.query(f"insert into {pg_items} (name, qty) values ('bia', 1)").execute(result=False)
        return t.query(f"select qty from {pg_items} where name = :n", {"n": "ana"}).rows()

    Db(f"insert into {pg_items} (name, qty) values ('ana', 3)").execute(result=False)
    for _ in range(24):  # every pooled connection prepares the read
        Db().transaction(
            lambda t: t.query(f"select qty from {pg_items} where name = :n", {"n": "ana"}).rows()
        )
    with installation.connect() as other:
        other.execute(f"alter table {pg_items} alter column qty type text")
    answered = []
    for _ in range(24):
        try:
            answered.append(Db().transaction(read_and_write) == [("3",)])
        except psycopg.errors.FeatureNotSupported:
            answered.append(False)  # not asked again: the transaction's write went with it
    written = Db(f"select count(*) from {pg_items} where name = 'bia'").rows()[0][0]
    assert written == sum(answered)
    # Each connection fails so once at most (one per pooled connection): then it plans anew.
    assert all(answered[12:]), answered


# (statement, whether it runs alone: one round trip, no begin and commit around it)
ROUND_TRIPS = [
    ("select now() = statement_timestamp() as alone", True),
    ("with t as (select 1) select now() = statement_timestamp() as alone from t", True),
    ("(select now() = statement_timestamp() as alone)", True),
    # A read that may write, or a text of several statements, keeps its transaction.
    ("select now() = statement_timestamp() as alone, nextval('round_trip_probe')", False),
    ("select 1; select now() = statement_timestamp() as alone", False),
    (
        "insert into round_trip_probe_t values (now() = statement_timestamp()) returning a as alone",
        False,
    ),
]


@pytest.fixture
def round_trip_tables():
    Db(
        "create sequence if not exists round_trip_probe;"
        "create table if not exists round_trip_probe_t (a boolean)"
    ).execute(result=False)
    yield
    Db("drop sequence round_trip_probe; drop table round_trip_probe_t").execute(result=False)


@pytest.mark.parametrize("statement, alone", ROUND_TRIPS)
def test_a_plain_read_is_one_round_trip(round_trip_tables, monkeypatch, statement, alone):
    # In a transaction of its own, begun by the statement, now() is the statement's own start;
    # after a begin sent apart it is the begin's. A ping would be one more statement.
    # The pool starts empty and a read first leaves it one live connection, the one the read
    # measured takes: a pooled connection that an earlier test left gone (the pool hands out
    # its oldest first) would be found so and replaced, with a ping.
    engine = dbmodule.get_engine()
    engine.dispose()
    Db("select 1").execute()
    dialect = engine.dialect
    pings = []
    ping = dialect.do_ping
    monkeypatch.setattr(dialect, "do_ping", lambda connection: pings.append(1) or ping(connection))
    frame = Db(statement).execute()
    assert bool(frame["alone"].iloc[-1]) is alone
    assert (pings == []) is alone


def test_a_plain_read_in_a_transaction_runs_on_its_connection(pg_items):
    with Db().transaction() as db:
        db.insert(pg_items, {"name": "only here", "qty": 1})
        seen = db.query("select name from host_items where name = 'only here'").execute()
        assert seen["name"].to_list() == ["only here"]
    assert count("postgresql", pg_items, "name = 'only here'") == 1


def test_a_failed_plain_read_leaves_the_connection_clean():
    with pytest.raises(Exception, match="no_such_table"):
        Db("select * from no_such_table").execute()
    # The pool's connections hold no failed transaction, nor any left open.
    for _ in range(4):
        assert Db("select now() = statement_timestamp() as alone").execute()["alone"].iat[0]


STAMPS = [
    "2026-01-02 03:04:05.123456+00",
    "2024-03-10 07:30:00+00",  # around the changes of summer time
    "2024-10-27 01:30:00+00",
    "1900-01-01 00:00:00+00",  # local mean time: offsets with seconds
    "1000-06-15 12:00:00+00",
    "9000-12-31 23:59:59.999999+00",
    None,
]


@pytest.mark.parametrize(
    "zone, style",
    [
        ("UTC", "ISO, MDY"),
        ("America/Sao_Paulo", "ISO, MDY"),
        ("Asia/Kolkata", "ISO, DMY"),
        ("Asia/Kathmandu", "ISO, MDY"),
        ("Pacific/Chatham", "ISO, MDY"),
        ("Europe/London", "ISO, MDY"),
    ],
)
def test_time_stamps_are_the_same_instants_in_every_session_zone(zone, style):
    values = ", ".join(f"({'null' if s is None else repr(s)}::timestamptz)" for s in STAMPS)
    sql = f"select tz, tz is null as missing from (values {values}) t(tz)"
    with Db().transaction() as db:
        db.query(f"set local timezone = '{zone}'; set local datestyle = '{style}'").execute(
            result=False
        )
        frame = db.query(sql).execute()
        # As frames were made before: the driver's datetimes in the zone, then pandas.
        loaded = [row[0] for row in db.query(sql).rows()]
    expected = pd.to_datetime(np.array(loaded, dtype=object), utc=True)
    assert str(frame["tz"].dtype) == "datetime64[us, UTC]"
    pd.testing.assert_series_equal(frame["tz"], pd.Series(expected, name="tz"))
    instants = [None if s is None else pd.Timestamp(s) for s in STAMPS]
    assert [None if pd.isna(t) else t for t in frame["tz"]] == instants


@pytest.mark.parametrize(
    "style, stamp, error",
    [
        ("ISO", "0001-01-01 00:00:00+00 BC", psycopg.DataError),
        # The driver reads time stamps only as ISO texts.
        ("SQL, DMY", "2026-01-02 03:04:05+00", NotImplementedError),
    ],
)
def test_time_stamps_the_driver_cannot_read_fail_as_before(style, stamp, error):
    with Db().transaction() as db, pytest.raises(error):
        db.query(f"set local datestyle = '{style}'").execute(result=False)
        db.query(f"select '{stamp}'::timestamptz as tz").execute()


def test_the_infinities_of_zoned_time_stamps_read_beside_the_instants():
    sql = (
        "select * from (values (1, timestamptz 'infinity'), (2, timestamptz '-infinity'),"
        " (3, timestamptz '2026-01-02 03:04:05+00')) v (n, tz) order by n"
    )
    frame = Db(sql).execute()
    assert [str(value) for value in frame["tz"][:2]] == ["infinity", "-infinity"]
    assert pd.Timestamp(frame["tz"][2]) == pd.Timestamp("2026-01-02 03:04:05+00:00")


def test_the_cache_hands_out_arrays_of_infinite_dates_and_time_stamps():
    """Array cells are the cache's to copy for each caller; PostgreSQL's infinities in them come
    back as the values they were read as, for every caller."""
    sql = (
        "select array['infinity', '2024-01-02 03:04:05+00', '-infinity']::timestamptz[] as tz,"
        " array['-infinity', '2024-01-02 03:04:05']::timestamp[] as ts,"
        " array['infinity', '2024-01-02']::date[] as d, :i as i"
    )
    fresh = Db(sql, {"i": 1}).execute()
    for _ in range(2):
        taken = Db(sql, {"i": 1}, pttl=60).execute()
        for column in ("tz", "ts", "d"):
            assert taken[column].iloc[0] == fresh[column].iloc[0]
            assert [type(v) for v in taken[column].iloc[0]] == [
                type(v) for v in fresh[column].iloc[0]
            ]
        taken["tz"].iloc[0].append(None)  # the caller's own list


@pytest.mark.parametrize("ending", ["pg_terminate_backend", "pg_cancel_backend"])
@pytest.mark.parametrize("kind", ["frame", "small read"])
def test_a_read_that_writes_is_not_asked_again_when_its_connection_dies_under_it(
    installation, ending, kind
):
    # A function may write what no rollback undoes (a sequence): a read calling it that had begun
    # when its connection was ended (or its statement cancelled) runs once, and fails, though its
    # text names no write. The pool then serves the next read.
    name = f"ticket_{uuid.uuid4().hex[:10]}"
    with installation.connect() as admin:
        admin.execute(
            f"create sequence {name}_s; create function {name}() returns bigint language plpgsql"
            f" as $$ begin perform nextval('{name}_s'); if currval('{name}_s') = 1 then"
            f" perform pg_sleep(30); end if; return currval('{name}_s'); end $$"
        )
    try:

        def end_it():
            with installation.connect() as other:
                for _ in range(600):
                    ended = other.execute(
                        f"select {ending}(pid) from pg_stat_activity"
                        " where state = 'active' and query like %s",
                        [f"select {name}()%"],
                    ).fetchall()
                    if ended:
                        return
                    time.sleep(0.05)

        killer = threading.Thread(target=end_it)
        killer.start()
        try:
            with pytest.raises(Exception):  # noqa: B017 - the driver's words for a lost connection
                read = Db(f"select {name}() as n")
                read.execute() if kind == "frame" else read.rows()
        finally:
            killer.join()
        with installation.connect() as admin:
            assert admin.execute(f"select last_value from {name}_s").fetchone()[0] == 1
        assert Db("select 1 as n").execute()["n"].to_list() == [1]
        assert Db("select 1 where true").rows() == [(1,)]
    finally:
        with installation.connect() as admin:
            admin.execute(f"drop function {name}(); drop sequence {name}_s")
