"""Row fields held as Python objects, as the database gives dates and decimals: the totals come out,
numbers in order of value, other values in order of their text."""

import datetime
from decimal import Decimal

import pandas as pd
import pytest
from utils.library.pivotview import _pivot_table

D = datetime.date


def rows_of(frame):
    return [tuple(row) for row in frame.itertuples(index=False)]


@pytest.mark.parametrize(
    ("keys", "expected"),
    [
        (
            [Decimal("10"), Decimal("9"), Decimal("10"), Decimal("2.5")],
            [(Decimal("2.5"), 4), (Decimal("9"), 2), (Decimal("10"), 4), ("Total", 10)],
        ),
        (
            [D(2024, 1, 1), D(2023, 5, 1), D(2024, 1, 1), D(2023, 5, 1)],
            [(D(2023, 5, 1), 6), (D(2024, 1, 1), 4), ("Total", 10)],
        ),
        (["b", 1, "b", "a"], [(1, 2), ("a", 4), ("b", 4), ("Total", 10)]),
        (pd.Series([10, 9, 10, 9], dtype=object), [(9, 6), (10, 4), ("Total", 10)]),
    ],
)
def test_one_row_field_of_objects(keys, expected):
    frame = pd.DataFrame({"R": keys, "V": [1, 2, 3, 4]})
    assert rows_of(_pivot_table(frame, ["R"], [], ["V"], {"V": "soma"})) == expected


def test_subtotals_under_a_field_of_dates():
    frame = pd.DataFrame(
        {"Dia": [D(2024, 1, 1), D(2023, 5, 1), D(2024, 1, 1)], "P": ["x", "y", "z"], "V": [2, 4, 6]}
    )
    table = _pivot_table(frame, ["Dia", "P"], [], ["V"], {"V": "média"})
    assert rows_of(table) == [
        (D(2023, 5, 1), "y", 4.0),
        (D(2023, 5, 1), "Total", 4.0),
        (D(2024, 1, 1), "x", 2.0),
        (D(2024, 1, 1), "z", 6.0),
        (D(2024, 1, 1), "Total", 4.0),
        ("Total", "Total", 4.0),
    ]


def test_column_fields_order_decimal_rows_by_value():
    frame = pd.DataFrame({"R": [Decimal("10"), Decimal("9")], "S": ["x", "y"], "V": [1, 2]})
    table = _pivot_table(frame, ["R"], ["S"], ["V"], {"V": "soma"})
    assert list(table.iloc[:, 0]) == [Decimal("9"), Decimal("10")]
