"""Every value PostgreSQL stores comes back as it was through every path that carries one: Db into
a frame and back, the result cache, the record form saved unchanged, the grid's data as sent to
the browser, the workbook and the API's JSON; or the path refuses it in words. Rows of every
column type are generated, under three database zones."""

import io
import json
import math
import re
import uuid
from datetime import UTC, date, datetime, timedelta, timezone
from decimal import Decimal
from pathlib import Path
from unittest import mock
from zoneinfo import ZoneInfo

import numpy as np
import openpyxl
import pandas as pd
import psycopg
import pyarrow as pa
import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st
from psycopg.types.json import Jsonb
from psycopg.types.numeric import NumericLoader
from qorva.api import _answer
from streamlit.testing.v1 import AppTest
from utils.library import db as dbmodule
from utils.library import db_frames, db_values
from utils.library.db import Db, df_clean, get_engine
from utils.library.db_values import InfiniteDate, InfiniteDatetime
from utils.library.grid import display_copy
from utils.library.workbook import df_to_xls

FORM_APP = Path(__file__).resolve().parent / "apps" / "value_form.py"
ZONES = ["UTC", "America/Sao_Paulo", "Asia/Kathmandu"]
SAFE = 2**53 - 1  # the largest whole number a browser's number holds exactly

# column: (SQL type, the record form's field kind)
COLUMNS = {
    "i2": ("smallint", "int"),
    "i4": ("integer", "int"),
    "i8": ("bigint", "int"),
    "n": ("numeric", "float"),
    "n38": ("numeric(38, 18)", "float"),
    "f8": ("double precision", "float"),
    "t": ("text", "str"),
    "b": ("boolean", "bool"),
    "d": ("date", "date"),
    "ts": ("timestamp", "datetime"),
    "tz": ("timestamptz", "datetime"),
    "j": ("jsonb", "dict"),
    "a": ("text[]", "list"),
}

# -- rows ----------------------------------------------------------------------------------------

texts = st.text(st.characters(codec="utf-8", exclude_characters="\x00"), max_size=40)
decimals = st.builds(
    lambda digits, places: Decimal(f"{digits}E-{places}"),
    st.integers(-(10**38) + 1, 10**38 - 1),
    st.integers(0, 30),
)
scaled = st.builds(  # numeric(38, 18): 20 digits before the point
    lambda digits: Decimal(f"{digits}E-18"), st.integers(-(10**38) + 1, 10**38 - 1)
)
# Zoned time stamps whose UTC lies in the years 1 to 10000: one past 9999 in the database's zone
# is read as a pandas time stamp, which holds it.
first, last = datetime(1, 1, 2), datetime(9999, 12, 31, 23, 59, 59, 999999)
zones = st.sampled_from(
    [UTC, ZoneInfo("America/Sao_Paulo"), timezone(timedelta(hours=5, minutes=45))]
)
json_values = st.recursive(
    st.none() | st.booleans() | st.integers(-(2**63), 2**63) | texts,
    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(texts, inner, max_size=3),
    max_leaves=6,
)


def nullable(strategy):
    return st.none() | strategy


VALUES = {  # of each column
    "i2": nullable(st.integers(-(2**15), 2**15 - 1)),
    "i4": nullable(st.integers(-(2**31), 2**31 - 1)),
    "i8": nullable(
        st.integers(-(2**63), 2**63 - 1) | st.sampled_from([2**53 + 1, -(2**63), 2**63 - 1])
    ),
    "n": nullable(
        decimals
        | st.sampled_from(
            [Decimal("NaN"), Decimal("1E+40"), Decimal("Infinity"), Decimal("-Infinity")]
        )
    ),
    "n38": nullable(scaled | st.just(Decimal("NaN"))),
    "f8": nullable(st.floats(allow_nan=False)),
    "t": nullable(texts),
    "b": nullable(st.booleans()),
    "d": nullable(
        st.dates(date(1, 1, 1), date(9999, 12, 31))
        | st.sampled_from([InfiniteDate(1), InfiniteDate(-1)])
    ),
    "ts": nullable(
        st.datetimes(datetime(1, 1, 1), datetime(9999, 12, 31, 23, 59, 59, 999999))
        | st.sampled_from([InfiniteDatetime(1), InfiniteDatetime(-1)])
    ),
    "tz": nullable(
        st.datetimes(first, last, timezones=zones)
        | st.sampled_from([InfiniteDatetime(1, True), InfiniteDatetime(-1, True)])
    ),
    "j": nullable(st.dictionaries(texts, json_values, max_size=3)),
    "a": nullable(st.lists(nullable(texts), max_size=3)),
}
ROWS = st.fixed_dictionaries(VALUES)


# -- the table -----------------------------------------------------------------------------------


def connect(installation) -> psycopg.Connection:
    """A connection that reads numerics as Decimals, and PostgreSQL's infinite dates."""
    connection = installation.connect()
    db_values.prepare(connection)
    db_values.read_infinities(connection)
    connection.adapters.register_loader("numeric", NumericLoader)
    return connection


@pytest.fixture(params=ZONES)
def zone(request, monkeypatch):
    """The database zone of every new connection, the pool's too."""
    monkeypatch.setenv("PGTZ", request.param)
    get_engine().dispose()
    yield request.param
    monkeypatch.undo()
    get_engine().dispose()


@pytest.fixture
def table(installation, zone):
    name = f"value_paths_{uuid.uuid4().hex[:12]}"
    columns = ", ".join(f"{column} {kind}" for column, (kind, _) in COLUMNS.items())
    with installation.connect() as connection:
        connection.execute(f"create table {name} (id serial primary key, {columns})")
    yield name
    with installation.connect() as connection:
        connection.execute(f"drop table {name}")


def store(installation, table: str, row: dict) -> int:
    values = [Jsonb(v) if k == "j" and v is not None else v for k, v in row.items()]
    marks = ", ".join(["%s"] * len(row))
    with connect(installation) as connection:
        sql = f"insert into {table} ({', '.join(row)}) values ({marks}) returning id"
        return connection.execute(sql, values).fetchone()[0]


def stored(installation, table: str, row_id: int) -> dict:
    with connect(installation) as connection:
        cursor = connection.execute(f"select * from {table} where id = %s", [row_id])
        names = [c.name for c in cursor.description]
        return dict(zip(names, cursor.fetchone(), strict=True))


# -- the same value ------------------------------------------------------------------------------


def _instant(value):
    if isinstance(value, pd.Timestamp) and value.year <= 9999:
        value = value.to_pydatetime()
    if isinstance(value, str):
        try:
            value = datetime.fromisoformat(value)
        except ValueError:  # past the year 9999
            value = db_values._far_instant(value.replace("T", " "))
    return value


def back(column: str, value):
    """A value as a path gave it, read as the column's own Python value."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return None
    if value is pd.NaT or value is pd.NA:
        return None
    if isinstance(value, np.generic):
        value = value.item()
    kind = COLUMNS[column][0]
    if isinstance(value, str) and value in ("infinity", "-infinity"):
        sign = 1 if value == "infinity" else -1
        return {
            "date": InfiniteDate(sign),
            "timestamp": InfiniteDatetime(sign),
            "timestamptz": InfiniteDatetime(sign, True),
        }[kind]
    if kind.startswith("numeric") and not isinstance(value, Decimal):
        return Decimal(value if isinstance(value, str) else repr(value))
    if kind == "double precision":
        return float(value)
    if kind in ("smallint", "integer", "bigint"):
        return int(value) if isinstance(value, str) else value
    if kind == "date":
        return date.fromisoformat(value) if isinstance(value, str) else value
    if kind in ("timestamp", "timestamptz"):
        return _instant(value)
    if kind == "jsonb" and isinstance(value, str):
        return json.loads(value)
    if kind == "text[]" and isinstance(value, str):
        return json.loads(value)
    if isinstance(value, np.ndarray):
        return value.tolist()
    return value


def same(column: str, expected, got) -> bool:
    got = back(column, got)
    if isinstance(expected, Decimal) and isinstance(got, Decimal):
        return (expected.is_nan() and got.is_nan()) or expected == got
    if isinstance(expected, datetime) and isinstance(got, datetime):
        if db_values.is_infinite(expected) or db_values.is_infinite(got):
            return expected == got
        if expected.tzinfo is not None:
            return got.tzinfo is not None and expected.astimezone(UTC) == got.astimezone(UTC)
    return type(expected) is type(got) and expected == got


def check(path: str, expected: dict, got: dict) -> None:
    wrong = {
        c: (expected[c], got.get(c))
        for c in COLUMNS
        if c in expected and not same(c, expected[c], got.get(c))
    }
    assert not wrong, f"{path} changed {wrong}"


def select(table: str, row_id: int, ttl=None) -> pd.DataFrame:
    return Db(f"select * from {table} where id = :id", {"id": row_id}, pttl=ttl).execute()


def first_row(frame: pd.DataFrame) -> dict:
    return {c: frame[c].iloc[0] for c in frame.columns}


# -- the paths -----------------------------------------------------------------------------------


def through_frame(installation, table, row_id, row):
    frame = select(table, row_id)
    check("the frame", row, first_row(frame))
    values = df_clean(frame.drop(columns="id")).iloc[0].to_dict()
    Db().update(table, values, {"id": row_id})
    check("the frame written back", row, stored(installation, table, row_id))


def through_cache(table, row_id, row):
    dbmodule._cache.clear()
    taken = select(table, row_id, ttl=600)
    for column in ("j", "a"):  # what a widget's code may do to its object cells
        cell = taken[column].iloc[0]
        if isinstance(cell, dict):
            cell.clear()
            cell["cliente"] = None
        elif isinstance(cell, list):
            cell.append("ana")
        taken[column].array[0] = {"replaced": True}
    check("the cache", row, first_row(select(table, row_id, ttl=600)))


def through_grid(table, row_id, row):
    """What the browser receives: the display copy as the component sends it, in Arrow."""
    sent = pa.Table.from_pandas(display_copy(select(table, row_id)), preserve_index=False)
    cells = {name: sent.column(name)[0].as_py() for name in sent.column_names}
    for column in COLUMNS:
        value = cells[column]
        if isinstance(value, int) and not isinstance(value, bool):
            assert abs(value) <= SAFE, f"the grid sends {column} = {value} as a number it rounds"
        if isinstance(value, float) and COLUMNS[column][0].startswith("numeric"):
            assert Decimal(repr(value)) == row[column], f"the grid sends {column} = {value}"
    check("the grid", row, cells)


def through_workbook(table, row_id, row):
    frame = select(table, row_id)
    try:
        book = openpyxl.load_workbook(io.BytesIO(df_to_xls(frame)), data_only=True)
    except ValueError as refused:  # in words, naming the column
        assert any(name in str(refused) for name in frame.columns), refused
        return
    sheet = book.active
    names = [cell.value for cell in sheet[1]]
    cells = dict(zip(names, [cell.value for cell in sheet[2]], strict=True))
    got = {}
    for column, value in cells.items():
        if isinstance(value, datetime):  # to the millisecond, which the sheet holds
            value += timedelta(microseconds=round(value.microsecond, -3) - value.microsecond)
        if column == "tz" and isinstance(value, datetime):  # the sheet shows the UTC wall time
            value = value.replace(tzinfo=UTC)
        if column == "tz" and isinstance(value, str) and value not in ("infinity", "-infinity"):
            value = _instant(value + "+00:00")
        if column == "d" and isinstance(value, datetime):
            value = value.date()
        if column == "b" and isinstance(value, str):
            value = value == "TRUE"
        if column == "f8" and isinstance(value, float):  # a cell holds 15 digits
            assert math.isclose(value, row["f8"], rel_tol=1e-15, abs_tol=1e-300), (value, row)
            value = row["f8"]
        if column in ("i2", "i4", "i8") and isinstance(value, float):
            assert value.is_integer(), f"the workbook holds {column} = {value}"
            value = int(value)
        if isinstance(
            value, str
        ):  # the file's escapes of control characters, as a sheet reads them
            value = re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m[1], 16)), value)
        if column == "t" and value is None and row["t"] == "":
            value = ""  # an empty text is an empty cell
        got[column] = value
    check("the workbook", {c: v for c, v in row.items() if c in got}, got)


def through_api(table, row_id, row):
    [answer] = json.loads(_answer(select(table, row_id)).body)
    check("the API", row, answer)


@settings(
    max_examples=40,
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)
@given(row=ROWS)
def test_every_path_gives_back_the_stored_value(installation, table, row):
    row_id = store(installation, table, row)
    row = {k: v for k, v in stored(installation, table, row_id).items() if k != "id"}
    through_cache(table, row_id, row)
    through_grid(table, row_id, row)
    through_workbook(table, row_id, row)
    through_api(table, row_id, row)
    through_frame(installation, table, row_id, row)


@settings(
    max_examples=6,
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)
@given(row=ROWS.filter(lambda r: r["f8"] is not None) | ROWS.map(lambda r: {**r, "f8": math.nan}))
def test_the_record_form_saved_unchanged_keeps_the_row(installation, table, row):
    row_id = store(installation, table, row)
    before = stored(installation, table, row_id)
    submitted(form_on(table, row_id, columns=COLUMNS))
    after = stored(installation, table, row_id)
    if isinstance(before["f8"], float) and math.isnan(before["f8"]):
        assert math.isnan(after["f8"])
        before["f8"] = after["f8"] = None
    check("the record form", before, after)


def overwrite(installation, table: str, row_id: int, row: dict) -> None:
    values = [Jsonb(v) if k == "j" and v is not None else v for k, v in row.items()]
    marks = ", ".join(f"{column} = %s" for column in row)
    with connect(installation) as connection:
        connection.execute(f"update {table} set {marks} where id = %s", [*values, row_id])


# Rows of the values a form is likeliest to mistake for edits, against plain ones.
ODD_ROW = {
    "i2": None, "i4": -(2**31), "i8": 2**63 - 1, "n": Decimal("NaN"), "n38": None,
    "f8": math.inf, "t": None, "b": None, "d": InfiniteDate(1), "ts": InfiniteDatetime(-1),
    "tz": datetime(1, 1, 2, 0, 0, 59, 1, tzinfo=timezone(timedelta(hours=5, minutes=45))),
    "j": {"a": [1, None], "": {}}, "a": [None, ""],
}  # fmt: skip
PLAIN_ROW = {
    "i2": 7, "i4": 0, "i8": 2**53 + 1, "n": Decimal("1234567890123456.12345678"),
    "n38": Decimal("0.123456789012345678"), "f8": -0.1, "t": "ação", "b": False,
    "d": date(1850, 6, 1), "ts": datetime(2026, 3, 10, 12, 0, 30, 5),
    "tz": datetime(2026, 3, 10, 12, 0, tzinfo=UTC), "j": {}, "a": [],
}  # fmt: skip


@settings(
    max_examples=4,
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)
@given(opened=ROWS, meanwhile=ROWS | ROWS.map(lambda r: {**r, "f8": math.nan}))
@example(opened=ODD_ROW, meanwhile=PLAIN_ROW)
@example(opened=PLAIN_ROW, meanwhile=ODD_ROW)
@example(opened=PLAIN_ROW, meanwhile={**ODD_ROW, "f8": math.nan, "n38": Decimal("NaN")})
@example(
    opened={
        **PLAIN_ROW,
        "f8": math.nan,
        "n": Decimal("1.500"),
        "i8": -(2**63),
        "j": {"b": 1, "a": [2.50]},
    },
    meanwhile={
        **ODD_ROW,
        "n": Decimal("1.5"),
        "tz": datetime(2026, 3, 10, 9, 0, tzinfo=timezone(timedelta(hours=-3))),
    },
)
def test_the_record_form_writes_only_what_was_edited_over_another_tabs_edit(
    installation, table, opened, meanwhile
):
    # The form opens on one row; another tab then saves other values in every column; this form's
    # save of the one edited text keeps all of them, whatever their kind.
    row_id = store(installation, table, opened)
    at = form_on(table, row_id, columns=COLUMNS)
    overwrite(installation, table, row_id, {c: v for c, v in meanwhile.items() if c != "t"})
    before = stored(installation, table, row_id)
    typed = (opened["t"] or "") + " editado"
    text_input(at, "t").input(typed)
    submitted(at)
    after = stored(installation, table, row_id)
    assert after["t"] == typed
    if isinstance(before["f8"], float) and math.isnan(before["f8"]):
        assert math.isnan(after["f8"])
        before["f8"] = after["f8"] = None
    check("the record form over another tab's edit", {**before, "t": typed}, after)


# -- the record form, case by case ---------------------------------------------------------------

FORM_COLUMNS = {
    "name": ("text", "str"),
    "money": ("numeric(30, 8)", "float"),
    "rate": ("numeric(38, 18)", "float"),
    "big": ("numeric(20, 0)", "float"),
    "odd": ("numeric", "float"),
    "real": ("double precision", "float"),
    "meets": ("timestamptz", "datetime"),
}


@pytest.fixture
def form_table(installation):
    name = f"form_values_{uuid.uuid4().hex[:12]}"
    columns = ", ".join(f"{column} {kind}" for column, (kind, _) in FORM_COLUMNS.items())
    with installation.connect() as connection:
        connection.execute(f"create table {name} (id serial primary key, {columns})")
    yield name
    with installation.connect() as connection:
        connection.execute(f"drop table {name}")


def form_on(table: str, row_id: int, mode: str = "UPDATE", columns=None) -> AppTest:
    """The record form opened on a row of `table`, its fields those of `columns` (FORM_COLUMNS'
    by default)."""
    at = AppTest.from_file(str(FORM_APP), default_timeout=60)
    at.session_state["table"] = table
    fields = {column: kind for column, (_, kind) in (columns or FORM_COLUMNS).items()}
    at.session_state["fields"] = fields
    at.run()
    at.session_state["open"] = (mode, row_id)
    at.run()
    assert not at.exception and not at.error, [e.value for e in at.error]
    return at


def submitted(at: AppTest) -> AppTest:
    [button] = [b for b in at.button if b.key.startswith("FormSubmitter:")]
    at = button.click().run()
    assert not at.exception and not at.error, [e.value for e in at.error]
    return at


def text_input(at: AppTest, label: str):
    [widget] = [w for w in at.text_input if w.label == label]
    return widget


STORED_NUMBERS = {
    "money": Decimal("1234567890123456.12345678"),
    "rate": Decimal("0.123456789012345678"),
    "big": Decimal("12345678901234567890"),
    "odd": Decimal("NaN"),
    "real": math.nan,
}


def test_an_edited_name_leaves_every_stored_number_as_it_was(installation, form_table, zone):
    row_id = store(installation, form_table, {"name": "Ana", **STORED_NUMBERS})
    at = form_on(form_table, row_id)
    # Numbers a number input cannot hold are shown as their text, every digit.
    assert text_input(at, "rate").value == "0.123456789012345678"
    text_input(at, "name").input("Ana Maria")
    submitted(at)
    after = stored(installation, form_table, row_id)
    assert after["name"] == "Ana Maria"
    assert [after[c] for c in ("money", "rate", "big")] == [
        STORED_NUMBERS[c] for c in ("money", "rate", "big")
    ]
    assert after["odd"].is_nan() and math.isnan(after["real"])


TYPED_NUMBERS = {
    "money": "-0.00000001",
    "rate": "0.987654321098765432",
    "big": "98765432109876543210",
    "odd": "3.14159265358979323846264338327950288",
}


# A numeric column is typed as text whatever it holds: a number input, drawn for an empty or a
# short value, would round the digits through the browser's float.
@pytest.mark.parametrize(
    "held", [STORED_NUMBERS, {"money": Decimal("12.5"), "odd": Decimal(1)}, {}]
)
def test_an_edited_numeric_keeps_every_digit_typed(installation, form_table, zone, held):
    row_id = store(installation, form_table, {"name": "Bia", **held})
    at = form_on(form_table, row_id)
    for column, typed in TYPED_NUMBERS.items():
        text_input(at, column).input(typed)
    submitted(at)
    after = stored(installation, form_table, row_id)
    assert {column: after[column] for column in TYPED_NUMBERS} == {
        column: Decimal(typed) for column, typed in TYPED_NUMBERS.items()
    }


@pytest.mark.parametrize(
    "moved", [timedelta(days=1), timedelta(minutes=30), timedelta(days=-40, hours=5)]
)
def test_a_moved_time_stamp_moves_by_what_the_user_moved_it(installation, form_table, zone, moved):
    noon = datetime(2026, 3, 10, 12, 0, tzinfo=UTC)
    row_id = store(installation, form_table, {"name": "Consulta", "meets": noon})
    at = form_on(form_table, row_id)
    [when] = [w for w in at.datetime_input if w.label == "meets"]
    shown = noon.astimezone(ZoneInfo(zone))  # the wall time in the database's zone
    assert when.value == shown.replace(tzinfo=None)
    when.set_value((shown + moved).replace(tzinfo=None))
    submitted(at)
    assert stored(installation, form_table, row_id)["meets"] == noon + moved


@pytest.mark.parametrize("mode", ["UPDATE", "VIEW", "DELETE"])
def test_a_time_stamp_past_the_year_9999_in_utc_opens(installation, form_table, zone, mode):
    no_end = datetime(9999, 12, 31, 23, 59, 59, tzinfo=timezone(timedelta(hours=-3)))
    row_id = store(installation, form_table, {"name": "Sem fim", "meets": no_end})
    at = form_on(form_table, row_id, mode)
    if mode == "UPDATE":
        text_input(at, "name").input("Sem fim, editado")
        submitted(at)
        after = stored(installation, form_table, row_id)
        assert after["name"] == "Sem fim, editado"
        assert _instant(after["meets"]) == pd.Timestamp("9999-12-31 23:59:59-03:00")


# -- frames read straight from the driver's result -----------------------------------------------

# column: (SQL type, values): the types whose cells the frame reads without the driver's loaders,
# beside texts and time stamps that it leaves to them (an infinity, a date before Christ).
SHORT = st.builds(  # numerics a float holds exactly, and some it does not
    lambda digits, places: Decimal(f"{digits}E-{places}"),
    st.integers(-(10**16), 10**16),
    st.integers(0, 6),
)
READ = {
    "i2": ("smallint", VALUES["i2"]),
    "i4": ("integer", VALUES["i4"]),
    "i8": ("bigint", VALUES["i8"]),
    "n": ("numeric", nullable(SHORT | st.sampled_from([Decimal("NaN"), Decimal("Infinity")]))),
    "n12": (
        "numeric(12, 2)",
        nullable(st.decimals(-(10**9), 10**9, places=2) | st.just(Decimal("NaN"))),
    ),
    "f4": ("real", nullable(st.floats(width=32))),
    "f8": ("double precision", nullable(st.floats())),
    "t": ("text", VALUES["t"]),
    "v": (
        "varchar(12)",
        nullable(st.text(st.characters(codec="utf-8", exclude_characters="\x00"), max_size=12)),
    ),
    "c": (
        "char(3)",
        nullable(st.text(st.characters(codec="utf-8", exclude_characters="\x00"), max_size=3)),
    ),
    "b": ("boolean", VALUES["b"]),
    "d": ("date", VALUES["d"]),
    "ts": ("timestamp", VALUES["ts"]),
    "tz": ("timestamptz", VALUES["tz"]),
}
PLAIN = {  # values every one of which the frame reads itself
    "i8": st.integers(-(2**63), 2**63 - 1),
    "n": st.builds(  # at most 15 significant digits
        lambda digits, places: Decimal(f"{digits}E-{places}"),
        st.integers(-(10**15) + 1, 10**15 - 1),
        st.integers(0, 6),
    ),
    "n12": st.decimals(-(10**9), 10**9, places=2),
    "f8": st.floats(allow_nan=False),
    "t": texts,
    "b": st.booleans(),
    "d": st.dates(date(1, 1, 1), date(9999, 12, 31)),
    "ts": st.datetimes(datetime(1, 1, 1), datetime(9999, 12, 31, 23, 59, 59, 999999)),
    # Since the zones' offsets are whole minutes (their local mean times had seconds).
    "tz": st.datetimes(datetime(1990, 1, 1), last, timezones=zones),
}


@pytest.fixture
def read_table(installation, zone):
    name = f"value_reads_{uuid.uuid4().hex[:12]}"
    columns = ", ".join(f"{column} {kind}" for column, (kind, _) in READ.items())
    with installation.connect() as connection:
        connection.execute(f"create table {name} (id serial primary key, {columns})")
    yield name
    with installation.connect() as connection:
        connection.execute(f"drop table {name}")


def read_both(sql: str) -> tuple:
    """The frame as Db reads it, and as the driver's own cells give it."""
    read = Db(sql).execute()
    with mock.patch.object(db_frames, "_native_columns", return_value=None):
        cells = Db(sql).execute()
    return read, cells


@settings(
    max_examples=25,
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)
@given(
    rows=st.lists(
        st.fixed_dictionaries({c: values for c, (_, values) in READ.items()}),
        min_size=1,
        max_size=6,
    )
)
def test_a_frame_read_from_the_drivers_result_is_the_one_its_cells_give(
    installation, read_table, rows
):
    for row in rows:
        store(installation, read_table, row)
    # Every column alone, so that one the driver reads does not hide the others, then together.
    for columns in [[c] for c in READ] + [list(READ)]:
        read, cells = read_both(f"select id, {', '.join(columns)} from {read_table} order by id")
        pd.testing.assert_frame_equal(read, cells, check_exact=True)
    with installation.connect() as connection:
        connection.execute(f"truncate {read_table}")


@settings(
    max_examples=15,
    deadline=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)
@given(
    rows=st.lists(
        st.fixed_dictionaries({c: nullable(v) for c, v in PLAIN.items()}), min_size=1, max_size=6
    )
)
def test_plain_values_are_read_without_the_drivers_loaders(installation, read_table, rows):
    for row in rows:
        store(installation, read_table, row)
    sql = f"select id, {', '.join(PLAIN)} from {read_table} order by id"
    read_natively, given = db_frames._native_columns, []
    with mock.patch.object(db_frames, "_native_columns", lambda c: given.append(read_natively(c))):
        Db(sql).execute()
    assert len(given) == 1 and given[0] is not None, "the driver's loaders read the frame"
    read = Db(sql).execute()
    with mock.patch.object(db_frames, "_native_columns", return_value=None):
        pd.testing.assert_frame_equal(read, Db(sql).execute(), check_exact=True)
    with installation.connect() as connection:
        connection.execute(f"truncate {read_table}")


# select lists at the edges of what the frame reads itself: each frame is the one the driver's
# cells give, in dtypes and values, whether read natively or left to the driver.
EDGES = [
    "select x from (values ('NaN'::float8), ('Infinity'), ('-Infinity'), ('-0'), (null)) v(x)",
    "select x from (values ('NaN'::float4), ('Infinity'), ('1e-40'), ('3.4028235e38')) v(x)",
    "select x from (values (4.9e-324::float8), (2.2250738585072014e-308), (1.7976931348623157e308)) v(x)",
    "select x from (values ('NaN'::numeric), ('Infinity'), ('-Infinity'), (null)) v(x)",
    "select x from (values (123456789012345678901234567890::numeric), (1.5)) v(x)",
    "select x from (values (0.000000000000000000001::numeric), (-0.0::numeric), (1e300::numeric)) v(x)",
    "select x from (values (1000000000000000::numeric), (100000000000000.0::numeric)) v(x)",
    "select x::numeric(30, 28) from (values (1.5), (null)) v(x)",
    "select x from (values ((-9223372036854775807 - 1)::int8), (9223372036854775807), (null)) v(x)",
    "select x from (values (4294967295::oid), (0::oid)) v(x)",
    "select x from (values ((-32768)::int2), (32767::int2)) v(x)",
    "select x from (values (''), (null), (' '), (E'\\x01\\x7f'), (E'\\u00e9\\u20ac\\U0001F600')) v(x)",
    "select repeat('qorva', 400000) as x",
    "select null::text as x from generate_series(1, 3)",
    "select null::int8 as x, null::float8 as y, null::bool as z, null::date as d,"
    " null::timestamp as ts, null::timestamptz as tz, null::numeric as n from generate_series(1, 3)",
    "select 1 as a, 'x' as a, 2.5::float8 as a",
    'select 1 as index, 2 as columns, 3 as dtypes, \'x\' as "T", 4 as " "',
    "select x from (values ('0001-01-01'::date), ('9999-12-31'), ('infinity'), (null)) v(x)",
    "select x from (values ('4713-01-01 BC'::date), ('2024-02-29')) v(x)",
    "select x from (values ('10000-01-01'::date), ('2024-02-29')) v(x)",
    "select x from (values ('0001-01-01 00:00:00'::timestamp), ('9999-12-31 23:59:59.999999'),"
    " ('2024-01-01 00:00:00.5'), (null)) v(x)",
    "select x from (values ('-infinity'::timestamp), ('2024-01-01')) v(x)",
    "select x from (values ('0001-01-01 00:00:00+00'::timestamptz), ('9999-12-31 23:59:59+00'),"
    " ('1890-01-01 00:00:00+00'), ('2024-03-10 02:30:00+00'), (null)) v(x)",
    "select x from (values ('9999-12-31 23:00:00-12'::timestamptz), ('2024-01-01+00')) v(x)",
    "select x from (values ('t'::bool), ('f'), (null)) v(x)",
    "select x from (values ('t'::bool), ('f')) v(x)",
    "select '1 day 02:00'::interval as i, array[1, 2] as a, '{\"k\": [1]}'::jsonb as j,"
    " 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid as u, '\\xdeadbeef'::bytea as b",
    "select '12:00'::time as t, '12:00+05:45'::timetz as tt, 'x'::name as n, 'a'::\"char\" as c",
    "select x from (values (1), (null)) v(x) where false",
    # The session's zone and style set by the text itself.
    "set local time zone 'Asia/Kathmandu'; select x from (values ('1900-01-01+00'::timestamptz),"
    " ('1986-01-01 00:00:00+00'), ('2024-01-01 00:00:00.123456+00')) v(x)",
    "set local time zone 'Europe/Amsterdam'; select x from (values ('1930-06-01+00'::timestamptz),"
    " ('2024-03-31 01:30:00+00')) v(x)",
    "set local time zone 'America/St_Johns'; select x, x::timestamp as l from (values"
    " ('2024-03-10 05:30:00+00'::timestamptz), ('2024-11-03 04:30:00+00')) v(x)",
    "set local time zone 'UTC+05:30:15'; select '2024-01-01+00'::timestamptz as x",
    "set local time zone 'Pacific/Kiritimati'; select '9999-12-31 23:00:00+00'::timestamptz as x",
    "set local datestyle = 'SQL, DMY'; select '2024-01-02'::date as d, '2024-01-02 03:04'::timestamp as ts",
    "set local datestyle = 'German'; select '2024-01-02'::date as d",
    "set local extra_float_digits = -3; select 0.1::float8 + 0.2 as x, 1.5::numeric as n",
    "select 1 as x; select 'a'::text as y, 2.5::numeric as z",
    "set local client_encoding = 'LATIN1'; select 'ação'::text as t, 1 as n",
    "set local client_encoding = 'SQL_ASCII'; select 'ação'::text as t, 1 as n",
    "set local bytea_output = 'escape'; select '\\x00ff'::bytea as b, 'x' as t",
]


@pytest.mark.parametrize("sql", EDGES)
def test_a_frame_at_the_edges_is_the_one_the_drivers_cells_give(zone, sql):
    # A value the driver refuses (a date before Christ, a year of five digits) fails as before.
    outcomes = []
    for native in (True, False):
        with mock.patch.object(
            db_frames, "_native_columns", wraps=db_frames._native_columns
        ) as read:
            if not native:
                read.side_effect = lambda cursor: None
            try:
                outcomes.append(Db(sql).execute())
            except Exception as error:
                outcomes.append(repr(error))
    if isinstance(outcomes[0], str) or isinstance(outcomes[1], str):
        assert outcomes[0] == outcomes[1]
    else:
        pd.testing.assert_frame_equal(*outcomes, check_exact=True)
