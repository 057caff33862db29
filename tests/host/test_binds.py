"""Where the binds are, and what each kind of value becomes in the database."""

import numpy as np
import pytest
from utils.library.db import BindError, Db, find_binds, split_statements

SCANS = [
    ("select :a", ["a"]),
    ("select :a, :a, :b_2", ["a", "a", "b_2"]),
    ("select ':a', 'it''s :b', :c", ["c"]),
    ("select E'\\' :a', :b", ["b"]),
    ("select e'x' || name'", []),  # the quote after a name is a string's, not an E string's
    ('select ":a" from t where x = :b', ["b"]),
    ("select 1 -- :a\n, :b", ["b"]),
    ("select /* :a /* nested :b */ :c */ :d", ["d"]),
    ("select $$ :a $$, $body$ :b $body$, :c", ["c"]),
    ("select a$x$ :b", ["b"]),  # $ after a name character opens no quote
    ("select $1, :a", ["a"]),
    ("select x::date, :d::int, :e ::varchar, (:f)::text", ["d", "e", "f"]),
    ("select '10:30', 10:30, :=, : a", []),
    ("select :mês, :_x", ["mês", "_x"]),
    ("select 1; select :a; -- :b", ["a"]),
]


@pytest.mark.parametrize(("sql", "names"), SCANS)
def test_find_binds(sql, names):
    binds = find_binds(sql)
    assert [name for _, _, name in binds] == names
    assert all(sql[start:end] == ":" + name for start, end, name in binds)


def test_split_statements_keeps_semicolons_inside_quotes_and_bodies():
    script = "insert into t values (';'); -- ;\ndo $$ begin perform 1; end $$;\n select 2;;"
    assert [s.strip() for s in split_statements(script)] == [
        "insert into t values (';')",
        "-- ;\ndo $$ begin perform 1; end $$",
        "select 2",
    ]


VALUES = [
    ("select :id ::varchar as v", {"id": 7}, "7"),
    ("select (:v)::varchar as v", {"v": 5}, "5"),
    ("select :a + :a as v", {"a": 2, "unused": 9}, 4),
    ("select '50%' || :s as v", {"s": "x"}, "50%x"),
    ("select :n is null as v", {"n": None}, True),
    ("select 2 = any(:ids) as v", {"ids": [1, 2]}, True),
    ("select 3 = any(:ids) as v", {"ids": []}, False),
    ("select cardinality(:ids ::bigint[]) as v", {"ids": []}, 0),
    ("select :n + 1 as v", {"n": np.int64(41)}, 42),
    ("select :x * 2 as v", {"x": np.float64(1.25)}, 2.5),
    ("select length(:b ::bytea) as v", {"b": b"\x00\x01\x02"}, 3),
    ("select (:j ::jsonb)->'a'->>1 as v", {"j": {"a": ["x", "y"]}}, "y"),
    ("select :mês || '!' as v", {"mês": "março"}, "março!"),
    ("select ':a' as v", {"a": 1}, ":a"),
    ("select '50%' as v", None, "50%"),
]


@pytest.mark.parametrize(("sql", "params", "expected"), VALUES)
def test_values_reach_postgresql(sql, params, expected):
    assert Db(sql, params).execute().iat[0, 0] == expected


LITE_VALUES = [
    ("select :a + :a as v", {"a": 2, "unused": 9}, 4),
    ("select '50%' || :s as v", {"s": "x"}, "50%x"),
    ("select :n is null as v", {"n": None}, 1),
    ("select :n + 1 as v", {"n": np.int64(41)}, 42),
    ("select json_extract(:j, '$.a[1]') as v", {"j": {"a": ["x", "y"]}}, "y"),
    ("select :mês as v", {"mês": "março"}, "março"),
]


@pytest.mark.parametrize(("sql", "params", "expected"), LITE_VALUES)
def test_values_reach_sqlite(sql, params, expected):
    assert Db(sql, params, pdatabase="lite").execute().iat[0, 0] == expected


def test_texts_are_cast_to_the_column_type(pg_items):
    Db(
        "insert into host_items (qty, active, seen, made, meta) "
        "values (:qty, :active, :seen, :made, :meta)",
        {
            "qty": "10",
            "active": "1",
            "seen": "2024-03-01 10:30",
            "made": "2024-03-01",
            "meta": '{"k": 1}',
        },
    ).execute(result=False)
    row = Db("select qty, active, seen::text, made::text, meta from host_items").execute().iloc[0]
    assert (row.qty, row.active, row.seen, row.made, row.meta) == (
        10,
        True,
        "2024-03-01 10:30:00",
        "2024-03-01",
        {"k": 1},
    )


def test_two_statements_with_binds_run_in_order(items):
    connection, table = items
    frame = Db(
        f"insert into {table} (name, qty) values (:name, :qty); "
        f"select name, qty * 2 as double from {table} where name = :name",
        {"name": "duas; coisas", "qty": 4},
        pdatabase=connection,
    ).execute()
    assert frame.to_dict("records") == [{"name": "duas; coisas", "double": 8}]


def test_a_script_without_parameters_runs_unchanged():
    frame = Db("do $$ begin perform 1; end $$; select '100%' as a, ':x' as b, 2 % 2 as c").execute()
    assert frame.to_dict("records") == [{"a": "100%", "b": ":x", "c": 0}]


def test_a_bind_without_value_is_an_error():
    with pytest.raises(BindError, match=":missing"):
        Db("select :given, :missing", {"given": 1}).execute()
