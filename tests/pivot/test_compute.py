"""What the pivot table computes: filters, the pivot, totals and their order (no drawing)."""

import math
from datetime import date
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest
from utils.library.pivotview import _pivot_table

LABELS = {
    # label: how pandas reduces a group's values
    "soma": "sum",
    "conta": "count",
    "contar únicos": "nunique",
    "média": "mean",
    "mínimo": "min",
    "máximo": "max",
    "desvio padrão": "std",
    "variança": "var",
    "produto": "prod",
    "max-min": lambda x: x.max() - x.min(),
}


def rows_of(frame):
    return [tuple(row) for row in frame.itertuples(index=False)]


def test_the_worked_example():
    sales = pd.DataFrame(
        {"Região": ["Norte", "Norte", "Sul"], "Produto": ["A", "B", "A"], "Vendas": [10, 5, 7]}
    )
    table = _pivot_table(sales, ["Região", "Produto"], [], ["Vendas"], {"Vendas": "soma"})
    assert list(table.columns) == ["Região", "Produto", "Vendas"]
    assert rows_of(table) == [
        ("Norte", "A", 10),
        ("Norte", "B", 5),
        ("Norte", "Total", 15),
        ("Sul", "A", 7),
        ("Sul", "Total", 7),
        ("Total", "Total", 22),
    ]
    assert list(table.index) == list(range(6))


def test_an_average_totals_as_the_average_of_its_rows():
    frame = pd.DataFrame({"g": ["x", "x"], "h": ["a", "b"], "v": [2, 4]})
    table = _pivot_table(frame, ["g", "h"], [], ["v"], {"v": "média"})
    assert rows_of(table) == [
        ("x", "a", 2),
        ("x", "b", 4),
        ("x", "Total", 3),
        ("Total", "Total", 3),
    ]


@pytest.fixture(scope="module")
def sample():
    rng = np.random.default_rng(7)
    n = 400
    frame = pd.DataFrame(
        {
            "a": rng.choice(["norte", "Sul", "Ásia"], n),
            "b": rng.choice([9, 10, 11], n),
            "c": rng.choice(["p", "q", "r", "s"], n),
            "v": rng.integers(0, 50, n).astype(float),
            "w": rng.random(n) * 10,
        }
    )
    frame.loc[rng.choice(n, 40, replace=False), "v"] = np.nan  # missing values
    frame.loc[rng.choice(n, 10, replace=False), "c"] = None  # rows the groups do not cover
    return frame


@pytest.mark.parametrize("label", LABELS)
def test_every_total_is_its_aggregation_over_the_rows_it_covers(sample, label):
    rows, how = ["a", "b", "c"], LABELS[label]
    table = _pivot_table(sample, rows, [], ["v", "w"], {"v": label, "w": "soma"})

    # The detail rows are the pivot's own.
    pivot = pd.pivot_table(
        sample, index=rows, values=["v", "w"], aggfunc={"v": how, "w": "sum"}, fill_value=0
    )
    detail = table[(table[rows] != "Total").all(axis=1)].set_index(rows)
    pd.testing.assert_frame_equal(
        detail[["v", "w"]].astype(float),
        pivot[["v", "w"]].astype(float),
        check_names=False,
        check_index_type=False,
    )

    covered = sample.dropna(subset=rows)
    for depth in range(len(rows)):
        totals = table[(table[rows[depth:]] == "Total").all(axis=1)]
        if depth:
            totals = totals[(totals[rows[:depth]] != "Total").all(axis=1)]
            expected = covered.groupby(rows[:depth]).agg({"v": how, "w": "sum"}).fillna(0)
            got = totals.set_index(rows[:depth])[["v", "w"]]
            got.index = expected.index
        else:
            assert len(totals) == 1
            got = totals[["v", "w"]].reset_index(drop=True)
            expected = pd.DataFrame(
                {"v": [covered["v"].agg(how)], "w": [covered["w"].sum()]}
            ).fillna(0)
        np.testing.assert_allclose(got.to_numpy(float), expected.to_numpy(float), rtol=1e-9)


def test_total_rows_follow_their_group_whatever_its_values(sample):
    table = _pivot_table(sample, ["a", "b"], [], ["w"], {"w": "soma"})
    keys = [(a, b) for a, b, _ in rows_of(table)]
    # Texts by their text (capitals before small letters, accents after), numbers by value,
    # each group's total after its members and the grand total last.
    expected = []
    for a in ["Sul", "norte", "Ásia"]:
        expected += [(a, 9), (a, 10), (a, 11), (a, "Total")]
    assert keys == expected + [("Total", "Total")]


@pytest.mark.parametrize(
    "values, order",
    [
        (["A", "Zona", "Total", "ZZZ"], ["A", "Total", "ZZZ", "Zona"]),  # data "Total" is a member
        ([10, 9, 100], [9, 10, 100]),
        ([pd.Timestamp("2024-02-01"), pd.Timestamp("2023-12-31")], ["2023-12-31", "2024-02-01"]),
    ],
)
def test_members_sort_by_value_or_text_and_the_total_comes_after_them(values, order):
    frame = pd.DataFrame({"g": ["x"] * len(values), "h": values, "v": range(len(values))})
    table = _pivot_table(frame, ["g", "h"], [], ["v"], {"v": "soma"})
    shown = [str(h)[:10] if isinstance(h, pd.Timestamp) else h for h in table["h"]]
    assert shown == [*order, "Total", "Total"]
    assert table["g"].iloc[-1] == "Total"


def test_one_row_field_has_only_the_grand_total():
    frame = pd.DataFrame({"g": ["b", "a", "b"], "v": [1, 2, 3]})
    table = _pivot_table(frame, ["g"], [], ["v"], {"v": "soma"})
    assert rows_of(table) == [("a", 2), ("b", 4), ("Total", 6)]


def test_two_value_fields_in_the_chosen_order():
    frame = pd.DataFrame({"g": ["a", "a"], "x": [1, 2], "y": [5, 7]})
    table = _pivot_table(frame, ["g"], [], ["y", "x"], {"y": "máximo", "x": "conta"})
    assert list(table.columns) == ["g", "y", "x"]
    assert rows_of(table) == [("a", 7, 2), ("Total", 7, 2)]


def test_texts_summed_are_joined():
    frame = pd.DataFrame({"g": ["a", "a", "b"], "h": [1, 2, 1], "t": ["x", "y", "z"]})
    table = _pivot_table(frame, ["g", "h"], [], ["t"], {"t": "soma"})
    assert table["t"].tolist() == ["x", "y", "xy", "z", "z", "xyz"]


def test_a_group_with_a_single_row_spreads_zero():
    frame = pd.DataFrame({"g": ["a", "b", "b"], "v": [5, 1, 4]})
    table = _pivot_table(frame, ["g"], [], ["v"], {"v": "max-min"})
    assert rows_of(table) == [("a", 0), ("b", 3), ("Total", 4)]


FRAME = pd.DataFrame(
    {
        "texto": ["abc", " x", "x", "", "  ", None, "125"],
        "numero": [1.0, 10.0, 125.0, np.nan, 10.0, 3.0, 7.0],
    }
)


@pytest.mark.parametrize(
    "column, operator, value, kept",
    [
        ("texto", "Igual a", "x", [2]),
        ("numero", "Igual a", "10", [1, 4]),  # the typed text as a number
        ("numero", "Igual a", "10,0", []),
        ("numero", "Igual a", "dez", []),
        ("texto", "Contém", "", [0, 1, 2, 3, 4, 5, 6]),
        ("texto", "Contém", "ABC", []),
        ("texto", "Contém", "a.c", [0]),
        ("numero", "Contém", "25", [2]),
        ("texto", "Contém", "nan", [5]),  # a missing cell reads as its own text
        ("numero", "Maior que", 5.0, [1, 2, 4, 6]),
        ("numero", "Menor que", 5.0, [0, 5]),
        ("texto", "Em branco", "", [3, 4, 5]),
        ("texto", "Com conteúdo", "", [0, 1, 2, 6]),
        ("numero", "Em branco", "", [3]),
        ("texto", "Nenhum", "x", [0, 1, 2, 3, 4, 5, 6]),
        ("texto", "qualquer", "x", [0, 1, 2, 3, 4, 5, 6]),
    ],
)
def test_filters(column, operator, value, kept):
    result = _pivot_table(FRAME, [], [], [], {}, {column: (operator, value)})
    assert list(result.index) == kept
    assert list(result.columns) == ["texto", "numero"]


def test_filters_combine():
    filters = {"texto": ("Com conteúdo", ""), "numero": ("Maior que", 5.0)}
    assert list(_pivot_table(FRAME, [], [], [], {}, filters).index) == [1, 2, 6]


@pytest.mark.parametrize(
    "filters, error",
    [
        ({"texto": ("Maior que", 1.0)}, "Invalid comparison"),
        ({"falta": ("Igual a", "x")}, "falta"),
        ({"texto": ("Contém", "(")}, "missing )"),
    ],
)
def test_a_failing_filter_is_reported(filters, error):
    with pytest.raises(ValueError) as raised:
        _pivot_table(FRAME, ["texto"], [], ["numero"], {"numero": "soma"}, filters)
    message = str(raised.value)
    assert message.startswith("Sinto muito. Não consegui totalizar os valores. Erro: ")
    assert error in message


def test_a_failing_aggregation_is_reported():
    frame = pd.DataFrame({"g": ["a"], "t": ["x"]})
    with pytest.raises(ValueError, match="^Sinto muito. Não consegui totalizar os valores. Erro: "):
        _pivot_table(frame, ["g"], [], ["t"], {"t": "desvio padrão"})


def test_with_column_fields_the_pivot_is_ordered_by_the_row_fields():
    frame = pd.DataFrame({"g": ["b", "a", "b", "c"], "h": ["x", "y", "y", "x"], "v": [1, 2, 3, 4]})
    table = _pivot_table(frame, ["g"], ["h"], ["v"], {"v": "soma"})
    assert [row[0] for row in rows_of(table)] == ["a", "b", "c"]
    assert rows_of(table)[0][1:] == (0, 2)  # a combination without rows shows 0
    columns_only = _pivot_table(frame, [], ["h"], ["v"], {"v": "soma"})
    expected = pd.pivot_table(
        frame, columns=["h"], values=["v"], aggfunc={"v": "sum"}, fill_value=0
    )
    pd.testing.assert_frame_equal(columns_only, expected.reset_index())


def test_nothing_left_after_the_filters():
    table = _pivot_table(
        FRAME, ["texto"], [], ["numero"], {"numero": "soma"}, {"numero": ("Maior que", 1e9)}
    )
    assert table.empty


def test_missing_values_of_an_average_total_show_zero():
    frame = pd.DataFrame({"g": ["a", "b"], "v": [math.nan, 2.0], "w": [1, 1]})
    table = _pivot_table(frame, ["g"], [], ["v", "w"], {"v": "média", "w": "soma"})
    assert rows_of(table) == [("a", 0, 1), ("b", 2, 1), ("Total", 2, 2)]


# Awkward values: a single row in many groups, missing keys and values, numbers held as
# Decimal objects (as code builds them) and dates as objects.
AWKWARD = pd.DataFrame(
    {
        "a": ["Norte", "Norte", "Norte", "Sul", "Sul", "Sul", None, "Leste"],
        "b": [date(2024, 1, 2), date(2024, 1, 2), date(2023, 5, 1)] + [date(2024, 1, 2)] * 5,
        "c": [1, 1, 2, 1, 2, 2, 1, 3],
        "v": [10.0, 2.0, 5.0, 7.0, np.nan, 3.0, 4.0, 8.0],
        "d": [Decimal(x) for x in ["10", "2", "5.5", "7", "3", "1.25", "4", "8"]],
        "t": [date(2024, 3, day) for day in (1, 9, 4, 2, 7, 5, 6, 8)],
        "n": [1, 2, 3, 4, 5, 6, 7, 8],
        # Object columns with NULLs, as the database gives numerics and booleans: "Leste" (and
        # for the booleans "Sul" too) has no value at all.
        "dn": [Decimal(x) if x else None for x in ["10", "", "5.5", "7", "", "1.25", "4", ""]],
        "bn": pd.Series([True, None, False, None, None, None, True, None], dtype=object),
    }
)
# What pandas computes on dates; the others fail on them.
ON_DATES = {"conta", "contar únicos", "mínimo", "máximo", "max-min"}
MAY_BE_MISSING = {"média", "mínimo", "máximo", "desvio padrão", "variança", "max-min"}


def pandas_rows(frame, keys, field, how, drop_missing):
    """Each group's own aggregation, by pandas, as the pivot shows it."""
    covered = frame.dropna(subset=keys)
    reduced = covered.groupby(keys)[field].agg(how)
    if drop_missing:
        reduced = reduced.dropna()
    return reduced


def assert_same(shown, expected):
    """Numbers to the last digits, dates and spans of dates exactly; missing shows 0."""
    shown, expected = (
        pd.Series(list(v), dtype=object).fillna(0).tolist() for v in (shown, expected)
    )
    if all(isinstance(v, (int, float, Decimal, np.number)) for v in shown + expected):
        np.testing.assert_allclose(np.array(shown, float), np.array(expected, float), rtol=1e-12)
    else:
        assert shown == expected


@pytest.mark.parametrize("levels", [1, 2, 3])
@pytest.mark.parametrize("field", ["v", "d", "t", "dn", "bn"])
@pytest.mark.parametrize("label", LABELS)
@pytest.mark.parametrize("with_sum", [False, True])
def test_every_group_and_total_is_pandas_own_aggregation(levels, field, label, with_sum):
    if field == "t" and label not in ON_DATES:
        with pytest.raises(ValueError, match="^Sinto muito"):
            _pivot_table(AWKWARD, ["a", "b", "c"][:levels], [], [field], {field: label})
        return
    keys, how = ["a", "b", "c"][:levels], LABELS[label]
    values = [field, "n"] if with_sum else [field]
    aggregations = {field: label, "n": "soma"} if with_sum else {field: label}
    table = _pivot_table(AWKWARD, keys, [], values, aggregations)

    drop = not with_sum and label in MAY_BE_MISSING
    detail = table[(table[keys] != "Total").all(axis=1)]
    expected = pandas_rows(AWKWARD, keys, field, how, drop)
    assert_same(detail[field], expected)
    if expected.empty:  # no group has a value: nothing to total, as pandas' pivot is empty
        assert table.empty
        return
    covered = AWKWARD.dropna(subset=keys)
    for depth in range(levels):
        totals = table[(table[keys[depth:]] == "Total").all(axis=1)]
        if depth:
            totals = totals[(totals[keys[:depth]] != "Total").all(axis=1)]
            want = covered.groupby(keys[:depth])[field].agg(how)
        else:
            want = pd.Series([covered[field].agg(how)])
        assert_same(totals[field], want)
