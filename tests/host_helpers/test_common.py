"""The helpers that dashboards call by bare name, as tables of cases."""

import inspect
import io
import math
import re
import sys
import tempfile
import zipfile
from datetime import date, datetime
from decimal import Decimal
from xml.etree import ElementTree

import numpy as np
import pandas as pd
import pytest
from docstring_parser import parse
from streamlit.testing.v1 import AppTest
from utils.library import common, workbook
from utils.library.common import (
    _format_values,
    build_theme_from_dict,
    df_to_xls,
    format_values,
    gen_DateTime,
    is_empty,
    make_label_map,
    screentofile,
    validade_cpf,
    validar_documento,
    validate_cnpj,
)
from utils.library.db_values import InfiniteDate, InfiniteDatetime


@pytest.mark.parametrize(
    "value, empty",
    [
        (None, True),
        ("", True),
        (float("nan"), True),
        (np.nan, True),
        (pd.NA, True),
        (pd.NaT, True),
        (np.datetime64("NaT", "us"), True),
        (0, False),
        (0.0, False),
        (False, False),
        (" ", False),
        ("0", False),
        ([], False),
        ({}, False),
        (np.int64(0), False),
    ],
)
def test_is_empty(value, empty):
    assert is_empty(value) is empty


TODAY = date(2026, 3, 15)


@pytest.mark.parametrize(
    "expression, expected",
    [
        ("DATE:9999/99/99", "2026-03-15"),
        ("9999/99/99", "2026-03-15"),
        ("DATE:9999/-1/01", "2026-02-01"),
        ("DATE:9999/-1/31", "2026-02-28"),  # clamped to the month's end
        ("DATE:9999/99/31", "2026-03-31"),
        ("DATE:9999/04/31", "2026-04-30"),
        ("DATE:2024/02/99", "2024-02-15"),
        ("DATE:2024/02/30", "2024-02-29"),
        ("DATE:-1/99/99", "2025-03-15"),
        ("DATE:+1/12/01", "2027-12-01"),
        ("DATE:9999/-3/01", "2025-12-01"),  # a shift across the year
        ("DATE:9999/+10/01", "2027-01-01"),
        ("DATE:9999/99/-15", "2026-02-28"),  # a day shift counts days
        ("DATE:9999/99/+17", "2026-04-01"),
        ("DATE:9999/9/01", "2026-09-01"),  # one 9 is September
        ("DATE:2024-01-01", "2024-01-01"),
        ("2024-01-31", "2024-01-31"),
        ("  DATE: 9999 / 99 / 01 ", "2026-03-01"),
        ("2024-01-31T10:20:00", "2024-01-31"),
    ],
)
def test_gen_DateTime(expression, expected):
    assert gen_DateTime(expression, today=TODAY) == expected


def test_gen_DateTime_clamps_a_today_past_the_target_month_end():
    assert gen_DateTime("DATE:9999/-1/99", today=date(2026, 3, 31)) == "2026-02-28"


@pytest.mark.parametrize(
    "expression", ["DATE:", "hoje", "DATE:9999/13/01", "DATE:9999/00/01", "9999/99/00", "1/2"]
)
def test_gen_DateTime_refuses(expression):
    with pytest.raises(ValueError, match="gen_DateTime"):
        gen_DateTime(expression, today=TODAY)


def test_gen_DateTime_defaults_to_today():
    assert gen_DateTime("DATE:9999/99/99") == date.today().isoformat()


def _shown(frame, column):
    """The column's cells as the Styler shows them, or None when it formats them not."""
    formatter = format_values(frame).get(column)
    return [formatter(v) for v in frame[column]] if formatter else None


@pytest.mark.parametrize(
    "values, shown",
    [
        ([1234.5, None], ["1.234,50", ""]),
        ([-1234567.891], ["-1.234.567,89"]),
        ([1234, 5], ["1.234", "5"]),
        (pd.array([1234, None], dtype="Int64"), ["1.234", ""]),
        ([Decimal("1234.5")], ["1.234,50"]),
        ([datetime(2026, 1, 2, 8, 5)], ["02/01/2026 08:05:00"]),
        ([datetime(2026, 1, 2)], ["02/01/2026"]),
        ([date(2026, 1, 2), None], ["02/01/2026", ""]),
        (pd.to_datetime(["2026-01-02", None]), ["02/01/2026", ""]),
        ([InfiniteDate(1), date(2026, 1, 2)], ["infinity", "02/01/2026"]),
        (pd.Series([InfiniteDatetime(-1, True)], dtype=object), ["-infinity"]),  # as Db gives it
        (["texto", None], None),  # text columns are left alone
        ([True, False], None),
    ],
)
def test_format_values(values, shown):
    frame = pd.DataFrame({"valor": values})
    assert _shown(frame, "valor") == shown


def test_format_values_keeps_years_and_hours_plain():
    frame = pd.DataFrame({"dt_ano": [2024], "hora": [1230], "total": [2024]})
    assert _shown(frame, "dt_ano") == ["2024"]
    assert _shown(frame, "hora") == ["1230"]
    assert _shown(frame, "total") == ["2.024"]


def test_format_values_in_a_styler():
    frame = pd.DataFrame({"nome": ["a"], "valor": [1234.5], "dia": [date(2026, 1, 31)]})
    html = frame.style.format(format_values(frame)).to_html()
    assert "1.234,50" in html and "31/01/2026" in html


def test_format_values_with_two_level_labels():
    pivot = pd.DataFrame(
        [[1234.5, 2]], columns=pd.MultiIndex.from_tuples([("soma", "valor"), ("conta", "n")])
    )
    html = pivot.style.format(_format_values(pivot)).to_html()
    assert "1.234,50" in html


@pytest.mark.parametrize(
    "frame, expected",
    [
        (pd.DataFrame({"id": [1, 2], "label": ["Um", None]}), {1: "Um", 2: "2"}),
        (pd.DataFrame({"id": ["a"], "nome": ["Ana"]}), {"a": "Ana"}),
        (pd.DataFrame({"id": pd.array([7], dtype="Int64"), "label": [3.5]}), {7: "3.5"}),
        (pd.DataFrame({"id": [1]}), {1: "1"}),
    ],
)
def test_make_label_map(frame, expected):
    labels = make_label_map(frame)
    assert labels == expected
    assert all(type(k) in (int, str) for k in labels)


def test_make_label_map_needs_an_id():
    with pytest.raises(KeyError, match="id"):
        make_label_map(pd.DataFrame({"label": ["x"]}))


def test_build_theme_from_dict():
    theme = build_theme_from_dict(
        {
            "base": "quartz",
            "params": {"fontSize": 16, "rowBorder": False, "backgroundColor": "#FFFFFF"},
            "parts": ["iconSetAlpine"],
        }
    )
    assert theme["base"] == "quartz" and theme["themeName"] == "custom"
    assert theme["params"] == {"fontSize": 16, "rowBorder": False, "backgroundColor": "#FFFFFF"}
    assert theme["parts"] == ["iconSetAlpine"]
    assert build_theme_from_dict({"base": "alpine"})["params"] == {}


@pytest.mark.parametrize(
    "theme",
    [
        [],
        "quartz",
        {"params": {}},
        {"base": "material"},
        {"base": "quartz", "params": []},
        {"base": "quartz", "parts": "iconSetAlpine"},
        {"base": "quartz", "colour": "red"},
    ],
)
def test_build_theme_from_dict_refuses(theme):
    with pytest.raises(ValueError, match="ema da grade"):
        build_theme_from_dict(theme)


@pytest.mark.parametrize(
    "function, document, valid",
    [
        (validade_cpf, "529.982.247-25", True),
        (validade_cpf, "52998224725", True),
        (validade_cpf, "529.982.247-24", False),
        (validade_cpf, "111.111.111-11", False),
        (validade_cpf, "", False),
        (validade_cpf, None, False),
        (validate_cnpj, "11.222.333/0001-81", True),
        (validate_cnpj, "11222333000181", True),
        (validate_cnpj, "11.222.333/0001-82", False),
        (validate_cnpj, "12.ABC.345/01DE-35", True),  # the alphanumeric form
        (validate_cnpj, None, False),
        (validar_documento, "529.982.247-25", True),
        (validar_documento, "11.222.333/0001-81", True),
        (validar_documento, "11.222.333/0001-80", False),
        (validar_documento, "12345", False),
        (validar_documento, None, False),
    ],
)
def test_documents(function, document, valid):
    assert function(document) is valid


def test_validar_documento_by_type():
    assert validar_documento("52998224725", "cpf") is True
    assert validar_documento("52998224725", tipo="CNPJ") is False
    with pytest.raises(ValueError, match="tipo"):
        validar_documento("52998224725", tipo="RG")


def _read_xlsx(data: bytes) -> list[list]:
    """Cells of the first sheet as rows of texts and numbers (enough to check a workbook)."""
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    with zipfile.ZipFile(io.BytesIO(data)) as book:
        shared = []
        if "xl/sharedStrings.xml" in book.namelist():
            root = ElementTree.fromstring(book.read("xl/sharedStrings.xml"))
            shared = ["".join(t.text or "" for t in si.iter(f"{{{ns['m']}}}t")) for si in root]
        sheet = ElementTree.fromstring(book.read("xl/worksheets/sheet1.xml"))
    rows = []
    for row in sheet.iter(f"{{{ns['m']}}}row"):
        cells = {}
        for cell in row.findall("m:c", ns):
            column = re.match(r"[A-Z]+", cell.get("r")).group()
            kind = cell.get("t")
            if kind == "inlineStr":
                cells[ord(column) - 65] = "".join(
                    t.text or "" for t in cell.iter(f"{{{ns['m']}}}t")
                )
                continue
            value = cell.find("m:v", ns).text
            cells[ord(column) - 65] = {
                "s": lambda v: shared[int(v)],
                "b": lambda v: v == "1",
                "e": str,
            }.get(kind, float)(value)
        rows.append([cells.get(i) for i in range(max(cells) + 1)] if cells else [])
    return rows


def test_df_to_xls():
    frame = pd.DataFrame(
        {
            "nome": ["Ana", None],
            "valor": [1.5, np.nan],
            "n": pd.array([3, None], dtype="Int64"),
            "quando": pd.to_datetime(["2026-01-02 08:00", None]).tz_localize("America/Sao_Paulo"),
            "extra": [{"a": 1}, Decimal("2.5")],
        }
    )
    rows = _read_xlsx(df_to_xls(frame))
    assert rows[0] == ["nome", "valor", "n", "quando", "extra"]
    assert rows[1][:3] == ["Ana", 1.5, 3.0]
    assert rows[1][3] == pytest.approx(46024 + 8 / 24)  # the local time, as Excel counts days
    assert rows[1][4] == '{"a": 1}'
    assert rows[2] == [None, None, None, None, 2.5]


def test_df_to_xls_types_across_chunks(monkeypatch):
    monkeypatch.setattr(workbook, "_CHUNK", 2)  # the rows go in several chunks
    frame = pd.DataFrame(
        {
            "dia": [date(2026, 1, 2), None, date(2026, 1, 3)],
            "ok": [True, False, True],
            "texto": ["=1+1", "http://a.example", "x"],
            "medida": [float("inf"), 2.0, -1.0],
            "misto": [1, "um", None],
        }
    )
    rows = _read_xlsx(df_to_xls(frame))
    assert rows == [
        ["dia", "ok", "texto", "medida", "misto"],
        [46024.0, True, "=1+1", "Infinity", 1.0],
        [None, False, "http://a.example", 2.0, "um"],
        [46025.0, True, "x", -1.0],
    ]


@pytest.mark.parametrize("shape", [(1_048_576, 1), (1, 16_385)], ids=["rows", "columns"])
def test_df_to_xls_refuses_what_a_sheet_cannot_hold(shape):
    """One row or column past the sheet's bounds is an error, not a workbook short of it."""
    frame = pd.DataFrame(np.zeros(shape, dtype=np.int8))
    with pytest.raises(ValueError, match="não cabem numa planilha"):
        df_to_xls(frame)
    assert df_to_xls(frame.iloc[:2, :16_384]).startswith(b"PK")  # at the bounds: written


def test_df_to_xls_that_fails_leaves_no_file_behind(monkeypatch, tmp_path):
    """The rows wait on disk until the workbook closes; a build that fails removes them too."""

    class Unprintable:
        def __str__(self):
            raise RuntimeError("sem texto")

    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    frame = pd.DataFrame({"a": ["x" * 1_000] * 3 + [Unprintable()]})
    with pytest.raises(RuntimeError, match="sem texto"):
        df_to_xls(frame)
    assert list(tmp_path.iterdir()) == []
    assert _read_xlsx(df_to_xls(frame.iloc[:1]))[1] == ["x" * 1_000]
    assert list(tmp_path.iterdir()) == []


def test_df_to_xls_with_two_level_labels():
    pivot = pd.DataFrame(
        [[1, 2.5]], columns=pd.MultiIndex.from_tuples([("soma", "valor"), ("soma", "n")])
    )
    rows = _read_xlsx(df_to_xls(pivot, sheet_name="Pivot"))
    assert rows == [["soma", "soma"], ["valor", "n"], [1.0, 2.5]]


def test_screentofile_of_a_mapping_and_a_frame():
    record = {"edt_id": np.int64(3), "edt_nome": "Ana", "edt_valor": np.nan}
    assert screentofile(record, prefix="edt_", delete_id=True) == {"nome": "Ana", "valor": None}
    frame = pd.DataFrame({"id": [1], "quando": pd.to_datetime(["2026-01-02"])})
    assert screentofile(frame) == {"id": 1, "quando": datetime(2026, 1, 2)}
    assert screentofile(None) == {}
    with pytest.raises(TypeError, match="screentofile"):
        screentofile(42)


def _session_app(body):
    """An app whose script runs `body` (a function) with the helpers at hand."""
    app = AppTest.from_function(body)
    app.run()
    assert not app.exception, app.exception
    return app


def test_filetoscreen_and_back():
    def page():
        import pandas as pd
        import streamlit as st
        from utils.library.common import filetoscreen, screentofile

        frame = pd.DataFrame(
            {
                "id": pd.array([7], dtype="Int64"),
                "nome": ["Ana"],
                "nota": [float("nan")],
                "quando": pd.to_datetime(["2026-01-02 08:00"]),
            }
        )
        st.session_state.fts_src = filetoscreen(frame)
        st.session_state.keys_empty = filetoscreen(frame.iloc[0:0], prefix="novo_")
        st.session_state.back = screentofile(st.session_state.fts_src, delete_id=True)

    app = _session_app(page)
    state = app.session_state
    assert state["fts_src"] == ["id", "nome", "nota", "quando"]
    assert state["id"] == 7 and type(state["id"]) is int
    assert state["nota"] is None
    assert state["quando"] == datetime(2026, 1, 2, 8, 0)
    assert state["keys_empty"] == ["novo_id", "novo_nome", "novo_nota", "novo_quando"]
    assert state["novo_nome"] is None
    assert state["back"] == {"nome": "Ana", "nota": None, "quando": datetime(2026, 1, 2, 8, 0)}


def test_clear_sst_df_drops_only_cached_results():
    def page():
        import streamlit as st
        from utils.library.common import clear_sst_df

        if "round" not in st.session_state:
            st.session_state["round"] = 1
            st.session_state.sst_vendas = [1]
            st.session_state.sst_ = [2]
            st.session_state.my_sst_x = 3
        else:
            clear_sst_df()

    app = _session_app(page)
    app.run()
    assert "sst_vendas" not in app.session_state and "sst_" not in app.session_state
    assert app.session_state["my_sst_x"] == 3


def test_qorva_notify_shows_a_toast():
    def page():
        from utils.library.common import qorva_notify

        qorva_notify("Salvo", kind="success")

    app = _session_app(page)
    assert [t.value for t in app.toast] == ["Salvo"]
    assert app.toast[0].icon == ":material/check_circle:"


def test_qorva_notify_refuses_an_unknown_kind():
    with pytest.raises(ValueError, match="kind"):
        common.qorva_notify("x", kind="loud")


def test_setDataFrameHeight_draws_its_script():
    def page():
        from utils.library.common import setDataFrameHeight

        setDataFrameHeight("60vh", 2)

    app = _session_app(page)
    html = app.get("html")[0].proto.body
    assert "qorvaDataFrameHeight" in html and '{"n": 2, "vh": 60.0}' in html


@pytest.mark.parametrize(
    "height, n", [("60", 1), ("60px", 1), ("60vh;x", 1), ("60vh", 0), ("60vh", True)]
)
def test_setDataFrameHeight_refuses(height, n):
    with pytest.raises(ValueError, match="setDataFrameHeight"):
        common.setDataFrameHeight(height, n)


def test_st_searchbox_is_the_add_on():
    from streamlit_searchbox import st_searchbox

    assert common.st_searchbox is st_searchbox


@pytest.mark.parametrize("name", [n for n in common.__all__ if n != "st_searchbox"])
def test_every_helper_documents_its_parameters(name):
    """The widget editor offers these parameters with the help its docstring gives."""
    function = getattr(common, name)
    documented = {p.arg_name: p.description for p in parse(function.__doc__).params}
    for parameter in inspect.signature(function).parameters:
        assert documented.get(parameter), f"{name}: {parameter} has no description"


def _long_frame():
    n = 5_000
    return pd.DataFrame(
        {
            "id": np.arange(n),
            "nome": pd.Series([f"nome {i}" for i in range(n)], dtype=object),
            "texto": pd.Series([f"t{i}" for i in range(n)]),
            "dia": pd.Series([date(2026, 1, 1)] * n, dtype=object),
            "qtd": pd.array([None if i % 3 else i for i in range(n)], dtype="Int64"),
            "valor": np.arange(n) / 3,
            "quando": pd.Timestamp("2026-01-01", tz="UTC") + pd.to_timedelta(np.arange(n), "s"),
            "extra": pd.Series([{"a": i} for i in range(n)], dtype=object),
        }
    )


def _set(column, value):
    def change(frame):
        cells = frame[column].tolist()
        cells[2_500] = value
        frame[column] = pd.Series(cells, index=frame.index, dtype=frame[column].dtype)
        return frame

    return change


@pytest.mark.parametrize(
    "change",
    [
        _set("nome", "outro"),
        _set("texto", "outro"),
        _set("dia", date(2026, 1, 2)),
        _set("qtd", 7),
        _set("valor", 0.5),
        _set("quando", pd.Timestamp("2027-01-01", tz="UTC")),
        _set("extra", {"a": -1}),
        lambda frame: frame.rename(columns={"nome": "Nome"}),
        lambda frame: frame.astype({"id": "float64"}),
        lambda frame: frame.set_axis(frame.index + 1),
        lambda frame: frame.iloc[:-1],
        lambda frame: pd.DataFrame({"a": ["x\0", "y"]}),  # texts split differently
    ],
    ids=[
        "text",
        "str",
        "date",
        "nullable",
        "float",
        "timestamp",
        "json",
        "name",
        "dtype",
        "index",
        "rows",
        "cut",
    ],
)
def test_the_grid_key_of_a_frame_follows_any_change(change):
    frame = _long_frame()
    key = common.frame_key(frame)
    assert common.frame_key(frame.copy()) == key  # equal content, equal key
    assert common.frame_key(change(frame.copy())) != key
    assert common.frame_key(pd.DataFrame({"a": ["x", "\0y"]})) != common.frame_key(
        pd.DataFrame({"a": ["x\0", "y"]})
    )


@pytest.mark.parametrize(
    "index, other",
    [
        (pd.Index([5, 6]), pd.Index([5, 7])),
        (pd.Index(["x", "y"]), pd.Index(["x", "z"])),
        (
            pd.MultiIndex.from_tuples([(1, "a"), (2, "b")]),
            pd.MultiIndex.from_tuples([(1, "a"), (2, "c")]),
        ),
        (
            pd.DatetimeIndex(["2026-01-01", "2026-01-02"], tz="UTC"),
            pd.DatetimeIndex(["2026-01-01", "2026-01-03"], tz="UTC"),
        ),
        (pd.CategoricalIndex(["a", "b"]), pd.CategoricalIndex(["a", "c"])),
    ],
    ids=["int", "text", "levels", "timestamps", "category"],
)
def test_the_grid_key_of_a_frame_with_labels_of_its_own(index, other):
    """A filtered, grouped or indexed frame keeps labels that are not a range."""
    frame = pd.DataFrame({"a": [1, 2]}, index=index)
    assert common.frame_key(frame) == common.frame_key(frame.copy())
    assert common.frame_key(frame.set_axis(other)) != common.frame_key(frame)
    filtered = pd.DataFrame({"a": [1, 2, 3]})
    assert common.frame_key(filtered[filtered.a > 1]) != common.frame_key(
        filtered.iloc[1:].reset_index(drop=True)
    )


@pytest.mark.parametrize(
    "value, written",
    [
        (9007199254740993, "9007199254740993"),  # past 15 digits: as text
        (1234567890123456789, "1234567890123456789"),
        (123456789012345, 123456789012345.0),  # 15 digits: a number
        (Decimal("0.123456789012345678"), "0.123456789012345678"),
        (Decimal("NaN"), "NaN"),
        (Decimal("-Infinity"), "-Infinity"),  # an error cell would lose the sign
        (math.inf, "Infinity"),
        (1.7976931348623157e308, "1.7976931348623157e+308"),  # 16 digits would make it infinite
        # A numeric of few digits past what a float holds: its text, not an infinity or a zero.
        (Decimal("1E+400"), "1E+400"),
        (Decimal("-1.8E+308"), "-1.8E+308"),
        (Decimal("1E-400"), "1E-400"),
        (Decimal("47683715820312.499999999999995000"), "47683715820312.499999999999995000"),
        (date(1850, 6, 1), "1850-06-01"),  # before the sheet's calendar is right: as text
        (date(1, 1, 1), "0001-01-01"),
        (datetime(1899, 12, 31, 10, 0), "1899-12-31 10:00:00"),
        (datetime(2026, 1, 2, 3, 4, 5, 678901), "2026-01-02 03:04:05.678901"),
        (date(1900, 3, 1), 61.0),  # from here on, the sheet's day number
        # The file holds 16 digits: the largest doubles would read back as infinities.
        (1.7976931348623155e308, "1.7976931348623155e+308"),
        (-sys.float_info.max, "-1.7976931348623157e+308"),
        (1.5e308, 1.5e308),
        (Decimal("1E+400"), "1E+400"),  # past any double
    ],
)
def test_df_to_xls_writes_as_text_what_a_cell_would_change(value, written):
    rows = _read_xlsx(df_to_xls(pd.DataFrame({"v": pd.Series([value], dtype=object)})))
    assert rows[1] == [written]
    if isinstance(value, float):  # a column of doubles, written by its own road
        rows = _read_xlsx(df_to_xls(pd.DataFrame({"v": [value, 2.5]})))
        assert rows[1:] == [[written], [2.5]]


@pytest.mark.parametrize("dtype", ["float64", "Float64"])
def test_df_to_xls_writes_the_infinities_and_the_largest_floats_of_a_float_column_as_they_are(
    dtype,
):
    values = [math.inf, -math.inf, -1.7976931348623157e308, 1.5]
    frame = pd.DataFrame({"v": pd.Series(values, dtype=dtype)})
    assert _read_xlsx(df_to_xls(frame))[1:] == [
        ["Infinity"],
        ["-Infinity"],
        ["-1.7976931348623157e+308"],
        [1.5],
    ]


def test_df_to_xls_refuses_a_text_longer_than_a_cell_naming_its_column():
    frame = pd.DataFrame({"curto": ["a"], "longo": ["x" * 40_014]})
    with pytest.raises(ValueError, match="'longo' tem um texto de 40,014 caracteres"):
        df_to_xls(frame)
    assert df_to_xls(frame.assign(longo="x" * 32_767)).startswith(b"PK")  # at the limit: written


def test_format_values_keeps_every_digit_of_a_whole_number():
    frame = pd.DataFrame({"n": [9007199254740993, -(2**63)], "dt_ano": [2026, 2027]})
    assert _shown(frame, "n") == ["9.007.199.254.740.993", "-9.223.372.036.854.775.808"]
    assert _shown(frame, "dt_ano") == ["2026", "2027"]
