"""The grid adapter without a browser: the display copy, the answer's rows, the installed names.

What Chromium shows is in tests/browser/test_browser_grid.py; the answers here are built from
what the grid reports (nodes with their data and selection, the row ids in the grid's order).
"""

import datetime as dt
import decimal
import inspect
import uuid

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest
import st_aggrid
import streamlit as st
from st_aggrid import AgGridReturn, DataReturnMode
from streamlit.testing.v1 import AppTest
from utils.library import grid
from utils.library.grid import ROW, GridResponse, display_copy


@pytest.mark.parametrize(
    "cells, shown",
    [
        ([dt.date(2024, 1, 2), None], ["2024-01-02", None]),
        ([dt.time(13, 4, 5, 999999), pd.NaT], ["13:04:05", None]),
        ([dt.datetime(2024, 1, 2, 3, 4, 5), np.nan], ["2024-01-02 03:04:05", None]),
        ([decimal.Decimal("1E+2"), decimal.Decimal("NaN")], ["100", "NaN"]),  # a stored NaN
        ([2**53 + 1, None, -(2**63)], ["9007199254740993", None, "-9223372036854775808"]),
        ([2**53 - 1, 3], [2**53 - 1, 3]),
        ([uuid.UUID(int=1), pd.NA], ["00000000-0000-0000-0000-000000000001", None]),
        ([{"a": [1, dt.date(2024, 1, 2)]}, ["é"]], ['{"a": [1, "2024-01-02"]}', '["é"]']),
        ([1, "x"], ["1", "x"]),  # mixed: all text, or the browser gets no table at all
        (["x", np.nan], ["x", None]),
        (["x", pd.NA, None, "y"], ["x", None, None, "y"]),
        (
            [dt.datetime(2024, 1, 2, 3, 4, 5), dt.date(2024, 1, 3), pd.NaT],
            ["2024-01-02 03:04:05", "2024-01-03", None],
        ),
        ([2**53 + 1, "x", None], ["9007199254740993", "x", None]),
        ([1, None, 2.5], [1, None, 2.5]),
        ([True, None], [True, None]),
    ],
)
def test_object_cells(cells, shown):
    column = display_copy(pd.DataFrame({"c": pd.Series(cells, dtype=object)}))["c"]
    assert column.tolist() == shown


@pytest.mark.parametrize(
    "cells, sent, kind, most",
    [
        (["Centro", "Sul", ""], ["Centro", "Sul", ""], "str", 1000),
        (["é" * 12, "curto"], ["é" * 10 + "…", "curto"], "str", 10),  # cut, texts throughout
        ([dt.date(2024, 1, 2), dt.date(2024, 1, 3)], ["2024-01-02", "2024-01-03"], "str", 1000),
        ([dt.date(1, 1, 1), dt.date(999, 12, 31)], ["0001-01-01", "0999-12-31"], "str", 1000),
        ([dt.date(2024, 1, 2), dt.date(2024, 1, 3)], ["2024…", "2024…"], "str", 4),  # cut too
        (
            [dt.datetime(2024, 1, 2, 3, 4, 5), dt.date(2024, 1, 3)],
            ["2024-01-02 03:04:05", "2024-01-03"],
            "str",
            1000,
        ),
        (["x", None], ["x", None], object, 1000),  # an empty cell stays None
        ([dt.date(2024, 1, 2), pd.NaT], ["2024-01-02", None], object, 1000),
        ([1, "x"], ["1", "x"], object, 1000),
    ],
)
def test_columns_of_texts_go_as_text_columns(cells, sent, kind, most):
    """A column whose cells are all texts (or dates and time stamps, shown as texts) goes to the
    add-on as the library's own text column, which it hashes and converts for the browser
    without a look at each cell; the browser gets the same texts."""
    shown = display_copy(pd.DataFrame({"c": pd.Series(cells, dtype=object)}), most)
    assert shown["c"].dtype == kind
    table = pa.Table.from_pandas(shown, preserve_index=False)
    assert table.column("c").type in (pa.string(), pa.large_string())
    assert table.column("c").to_pylist() == sent


def test_the_copy_of_typed_columns_and_the_frame_left_alone():
    stamps = pd.to_datetime(["2024-01-02 03:04:05", None])
    frame = pd.DataFrame(
        {
            "stamp": stamps,
            "zoned": stamps.tz_localize("UTC"),
            "span": pd.to_timedelta(["1h", None]),
            "n": [1.5, np.nan],
            "i": pd.array([1, None], dtype="Int64"),
            "s": ["a", None],
        },
        index=["b", "a"],
    )
    before = frame.copy(deep=True)
    shown = display_copy(frame)
    pd.testing.assert_frame_equal(frame, before)
    assert shown.index.tolist() == [0, 1]
    assert shown["stamp"].tolist() == ["2024-01-02 03:04:05", None]
    assert shown["zoned"].tolist() == ["2024-01-02 03:04:05+00:00", None]
    assert shown["span"].tolist() == ["0 days 01:00:00", None]
    for name in ("n", "i", "s"):  # the browser shows these as they are
        assert shown[name].dtype == frame[name].dtype


class _Text(str):
    """A text of a caller's own kind."""


# Columns the display copy changes and columns it keeps as they are.
SHOWN_COLUMNS = [
    np.array([2**60, 1, 2]),
    np.array([1, 2, 3]),
    [1.5, np.nan, 2.0],
    pd.array([2**60, None, 1], dtype="Int64"),
    pd.array(["abcdefgh", None, "a"], dtype="string"),
    pd.Series(["abcdefgh", None, "a"], dtype=object),
    pd.Series([_Text("abcdefgh"), _Text("a"), None], dtype=object),
    pd.Series([np.int64(2**60), np.float64(1.5), np.bool_(True)], dtype=object),
    pd.Series([None, np.nan, pd.NA], dtype=object),
    pd.Series([{"k": [1]}, ["abcdefgh"], None], dtype=object),
    pd.to_datetime(["2026-01-01 03:04", None, "2026-01-02 00:00"]).tz_localize("UTC"),
    pd.Series([dt.date(2026, 1, 1), None, "a"], dtype=object),
]


@pytest.mark.parametrize("rows", [3, 0])
def test_each_column_of_the_display_copy_is_shown_as_if_alone(rows):
    # Two columns of each kind, all under one name, the copy of one beside the other's own.
    frame = pd.concat(
        [pd.Series(cells, name="c") for cells in SHOWN_COLUMNS * 2], axis=1, ignore_index=False
    ).iloc[:rows]
    before = frame.copy(deep=True)
    shown = display_copy(frame, 5)
    pd.testing.assert_frame_equal(frame, before)
    assert list(shown.columns) == list(frame.columns)
    for position in range(frame.shape[1]):
        alone = display_copy(frame.iloc[:, [position]], 5)
        pd.testing.assert_series_equal(shown.iloc[:, position], alone.iloc[:, 0])


PEOPLE = pd.DataFrame(
    {
        "nome": ["Ana", "Bruno", "Carla"],
        "nascido": [dt.date(1990, 1, 2), None, dt.date(1980, 3, 4)],
    },
    index=[7, 3, 5],
)


def report(selected=(), order=(0, 1, 2), filtered=(0, 1, 2), ids=None, edits=None):
    """What the grid reports for PEOPLE: positions of selected rows, of the rows after sort and
    filter, of those after the filter; `ids` are the row ids of a getRowId."""
    shown = display_copy(PEOPLE)
    ids = ids or [str(position) for position in range(len(PEOPLE))]
    nodes = []
    for position, record in enumerate(shown.to_dict("records")):
        data = {**record, ROW: str(position), **(edits or {}).get(position, {})}
        nodes.append({"id": ids[position], "rowIndex": position, "data": data})
        nodes[-1]["isSelected"] = position in selected
    return {
        "nodes": nodes,
        "rowIdsAfterSortAndFilter": [ids[position] for position in order],
        "rowIdsAfterFilter": [ids[position] for position in filtered],
        "gridState": {"rowSelection": [ids[position] for position in selected]},
        "columnsState": [{"colId": "nome", "sort": "desc", "sortIndex": 0}],
    }


def answer(reported, own_ids=False, mode=DataReturnMode.FILTERED_AND_SORTED):
    return GridResponse(AgGridReturn(None, reported), PEOPLE, display_copy(PEOPLE), own_ids, mode)


def test_before_the_first_report():
    response = answer({})
    assert response and answer(report())  # an answer is true, as the add-on's own is
    assert "selected_rows_id" in response and response["selected_rows_id"] is None
    assert response["selected_rows"] is None and response["selected_data"] is None
    assert response["data"] is PEOPLE
    assert response["columns_state"] is None and response["event_data"] is None


def test_selected_rows_are_the_callers():
    response = answer(report(selected=[2, 1], order=[2, 1, 0]))
    assert response["selected_rows_id"] == ["3", "5"]  # labels, as texts, in the frame's order
    pd.testing.assert_frame_equal(response["selected_rows"], PEOPLE.loc[[3, 5]])
    pd.testing.assert_frame_equal(response["selected_data"], PEOPLE.loc[[5, 3]])
    assert response["columns_state"][0]["colId"] == "nome"


def test_nothing_selected_once_reported():
    response = answer(report())
    assert response["selected_rows_id"] == []
    assert response["selected_rows"] is None


def test_ids_of_a_get_row_id_pass_as_reported():
    response = answer(report(selected=[1], ids=["a", "b", "c"]), own_ids=True)
    assert response["selected_rows_id"] == ["b"]
    pd.testing.assert_frame_equal(response["selected_rows"], PEOPLE.loc[[3]])


@pytest.mark.parametrize(
    "mode, labels",
    [
        (DataReturnMode.AS_INPUT, [7, 3, 5]),
        (DataReturnMode.FILTERED, [7, 5]),
        (DataReturnMode.FILTERED_AND_SORTED, [5, 7]),
    ],
)
def test_data_in_the_order_of_the_mode(mode, labels):
    response = answer(report(order=[2, 0], filtered=[0, 2]), mode=mode)
    pd.testing.assert_frame_equal(response["data"], PEOPLE.loc[labels])


def test_all_filtered_out():
    assert answer(report(order=[], filtered=[]))["data"].empty


def test_cells_edited_in_the_grid():
    before = PEOPLE.copy(deep=True)
    data = answer(report(edits={1: {"nome": "Beto", "nascido": "2000-05-06"}}))["data"]
    assert data.loc[3].tolist() == ["Beto", "2000-05-06"]
    assert data.loc[7].tolist() == ["Ana", dt.date(1990, 1, 2)]  # the caller's values
    pd.testing.assert_frame_equal(PEOPLE, before)


def test_the_adapter_keeps_the_addons_signature():
    addon = inspect.signature(grid._addon)
    assert inspect.signature(grid.AgGrid) == addon
    grid.install()
    grid.install()
    assert st_aggrid.AgGrid is grid.AgGrid and st.AgGrid is grid.AgGrid
    assert inspect.signature(st.sidebar.AgGrid) == addon


def test_what_the_addon_is_given(monkeypatch):
    given = {}

    def addon(*args, **kwargs):
        given.update(grid._SIGNATURE.bind(*args, **kwargs).arguments)
        return AgGridReturn(None, {})

    monkeypatch.setattr(grid, "_addon", addon)
    frame = pd.DataFrame({"id": [4, 2], "span": pd.to_timedelta(["1h", None])}, index=[1, 0])
    options = st_aggrid.GridOptionsBuilder.from_dataframe(frame)
    options.configure_grid_options(getRowId=st_aggrid.JsCode("e => e.data.id"))
    options = options.build()
    kinds = [column.get("type") for column in options["columnDefs"]]
    grid.AgGrid(frame, options, key="g")
    assert given["data"].to_dict("list") == {
        "id": [4, 2],
        "span": ["0 days 01:00:00", None],
        ROW: ["0", "1"],  # the positions, also beside a getRowId
    }
    # The add-on's span format blanks text cells; the caller's options stay as they were.
    assert (
        "timedeltaFormat" in kinds[1]
        and "timedeltaFormat" not in given["gridOptions"]["columnDefs"][1]["type"]
    )
    assert [column.get("type") for column in options["columnDefs"]] == kinds
    assert frame.columns.tolist() == ["id", "span"]


def page_with_grids():
    import pandas as pd
    import st_aggrid
    import streamlit as st
    from utils.library import grid

    grid.install()
    frame = pd.DataFrame({"id": [4, 2], "quando": pd.to_datetime(["2024-01-02", None])})
    plain = st_aggrid.AgGrid(frame, key="plain")
    options = {"columnDefs": [{"field": "id"}], "getRowId": st_aggrid.JsCode("e => e.data.id")}
    own = st.sidebar.AgGrid(
        frame, options, allow_unsafe_jscode=True, key="own", callback=lambda answer: None
    )
    for response in (plain, own):
        st.markdown(f"{response['selected_rows_id']} {response['data'] is frame}")
    st.markdown(f"{frame.columns.tolist()} {frame['quando'].dtype}")


def test_a_page_drawing_grids():
    page = AppTest.from_function(page_with_grids).run()
    assert not page.exception
    assert [text.value for text in page.markdown] == [
        "None True",
        "None True",
        "['id', 'quando'] datetime64[us]",
    ]


def test_long_texts_are_cut_and_the_rows_keep_them_whole():
    long = "é" * 25
    frame = pd.DataFrame(
        {
            "o": pd.Series([long, "curto", None], dtype=object),
            "s": pd.array([long, "curto", None], dtype="string"),
            "j": pd.Series([{"k": long}, None, None], dtype=object),
        }
    )
    shown = display_copy(frame, 10)
    for name in ("o", "s"):
        assert shown[name].tolist() == ["é" * 10 + "…", "curto", None]
    assert shown["j"].tolist() == ['{"k": "ééé…', None, None]
    assert frame["o"][0] == long  # the caller's frame keeps the text

    record = {**shown.iloc[0].to_dict(), ROW: "0"}
    nodes = [{"id": "0", "rowIndex": 0, "data": record, "isSelected": True}]
    reported = {"nodes": nodes, "rowIdsAfterSortAndFilter": ["0"]}
    mode = DataReturnMode.FILTERED_AND_SORTED
    rows = GridResponse(AgGridReturn(None, reported), frame, shown, False, mode).selected_rows
    assert rows["o"].tolist() == [long] and rows["s"].tolist() == [long]  # not an edit

    record["o"] = "novo"  # an edit in the grid still reaches the caller
    rows = GridResponse(AgGridReturn(None, reported), frame, shown, False, mode).selected_rows
    assert rows["o"].tolist() == ["novo"]


def test_a_script_is_wrapped_once_per_text():
    text = "function(params) {\n  // total\n  return 'a  b';\n}" + " " * 200
    wrapped = grid.JsCode(text)
    assert grid.JsCode(text) is wrapped
    assert isinstance(wrapped, st_aggrid.JsCode)
    assert wrapped.js_code == st_aggrid.JsCode(text).js_code
    assert grid.JsCode("function(e) {}").js_code != wrapped.js_code


@pytest.mark.parametrize(
    "options, extra, whole",
    [
        (None, {}, set()),
        (None, {"editable": True}, {"nota", "resumo"}),
        ({"columnDefs": [{"field": "nota", "editable": True}, {"field": "resumo"}]}, {}, {"nota"}),
        (
            {
                "defaultColDef": {"editable": True},
                "columnDefs": [{"field": "nota"}, {"field": "resumo", "editable": False}],
            },
            {},
            {"nota"},
        ),
    ],
)
def test_a_column_the_user_edits_is_given_whole(monkeypatch, options, extra, whole):
    # An edit of a cut text would hand the cut text back as the cell's new value.
    given = {}

    def addon(*args, **kwargs):
        given.update(grid._SIGNATURE.bind(*args, **kwargs).arguments)
        return AgGridReturn(None, {})

    monkeypatch.setattr(grid, "_addon", addon)
    long = "x" * 1_500
    frame = pd.DataFrame({"nota": [long], "resumo": [long]})
    grid.AgGrid(frame, options, key="g", **extra)
    shown = given["data"]
    assert {name for name in ("nota", "resumo") if shown[name][0] == long} == whole
    assert all(shown[name][0] == "x" * 1_000 + "…" for name in {"nota", "resumo"} - whole)


@pytest.mark.parametrize("options", [None, "built"])
def test_whole_numbers_past_2_53_go_as_texts_sorted_as_numbers(monkeypatch, options):
    given = {}

    def addon(*args, **kwargs):
        given.update(grid._SIGNATURE.bind(*args, **kwargs).arguments)
        return AgGridReturn(None, {})

    monkeypatch.setattr(grid, "_addon", addon)
    frame = pd.DataFrame(
        {
            "big": pd.array([1234567890123456789, None, 2**53 + 1], dtype="Int64"),
            "small": [1, 2, 3],
            "held": pd.Series([9007199254740993, "x", None], dtype=object),
        }
    )
    if options == "built":
        options = st_aggrid.GridOptionsBuilder.from_dataframe(frame).build()
    grid.AgGrid(frame, options, key="g")
    sent = given["data"]
    assert sent["big"].tolist() == ["1234567890123456789", None, "9007199254740993"]
    assert sent["small"].tolist() == [1, 2, 3] and sent["held"].tolist()[0] == "9007199254740993"
    columns = {column["field"]: column for column in given["gridOptions"]["columnDefs"]}
    for name in ("big", "held"):
        assert grid.BIG_NUMBER_ORDER in columns[name]["comparator"].js_code
        assert columns[name]["filter"] == "agTextColumnFilter"
    assert "comparator" not in columns["small"] and given["allow_unsafe_jscode"] is True


def test_big_numbers_under_a_shared_column_name_go_as_texts_in_the_grid_s_own_order(monkeypatch):
    given = {}

    def addon(*args, **kwargs):
        given.update(grid._SIGNATURE.bind(*args, **kwargs).arguments)
        return AgGridReturn(None, {})

    monkeypatch.setattr(grid, "_addon", addon)
    frame = pd.DataFrame([[2**53 + 1, 2**53 + 2], [1, 2]], columns=["n", "n"])
    grid.AgGrid(frame, key="g")
    assert given["data"].iloc[:, :2].values.tolist() == [
        ["9007199254740993", "9007199254740994"],
        ["1", "2"],
    ]
    # The order function names its column, and the name is not one column's.
    assert given["gridOptions"] is None and given["allow_unsafe_jscode"] is False


@pytest.mark.parametrize(
    "where",
    [
        "name",  # a column named after a data value, as a pivot's are
        "title",  # a text of the dashboard's own options
    ],
)
def test_the_order_of_big_numbers_runs_no_text_of_the_grid_as_script(monkeypatch, where):
    """The grid's switch for scripts is turned on for the adapter's own order function only: with
    the switch off, a text of the options that reads as a wrapped script stays a text."""
    given = {}

    def addon(*args, **kwargs):
        given.update(grid._SIGNATURE.bind(*args, **kwargs).arguments)
        return AgGridReturn(None, {})

    monkeypatch.setattr(grid, "_addon", addon)
    script = "::JSCODE::function(){ alert(1) }::JSCODE::"
    name = script if where == "name" else "big"
    frame = pd.DataFrame({name: pd.array([2**60, 1], dtype="Int64"), "other": ["a", "b"]})
    options = st_aggrid.GridOptionsBuilder.from_dataframe(frame).build()
    if where == "title":
        options["columnDefs"][1]["headerName"] = script
    grid.AgGrid(frame, options, key="g", allow_unsafe_jscode=False)
    assert given["allow_unsafe_jscode"] is False
    assert given["data"][name].tolist() == [str(2**60), "1"]  # still exact, as texts
    # The same options with the switch on are the author's choice, and keep the order.
    grid.AgGrid(frame, options, key="g", allow_unsafe_jscode=True)
    columns = {column["field"]: column for column in given["gridOptions"]["columnDefs"]}
    assert grid.BIG_NUMBER_ORDER in columns[name]["comparator"].js_code


FRAMES = {
    "the example's kinds": pd.DataFrame(
        {"mes": ["2026-01"], "dia": [dt.date(2026, 1, 1)], "valor": [1.5], "n": [2]}
    ),
    "time stamps and flags": pd.DataFrame(
        {"quando": pd.to_datetime(["2026-01-01 03:04"]), "ok": [True], "t": [dt.timedelta(1)]}
    ),
    "no rows": pd.DataFrame({"a": pd.Series([], dtype=object)}),
}


@pytest.mark.parametrize("frame", FRAMES.values(), ids=FRAMES)
def test_the_options_builder_reads_the_add_ons_lists_once_and_builds_the_same(frame, monkeypatch):
    from st_aggrid import GridOptionsBuilder

    grid.install()
    grid.install()  # as each page run does: the add-on's own functions are wrapped once
    for name in ("getAllGridOptions", "getAllColumnProps"):
        assert getattr(grid._builder, name).__wrapped__ is getattr(st_aggrid.shared, name)
    build = lambda: GridOptionsBuilder.from_dataframe(frame, rowHeight=30, wrapText=True).build()  # noqa: E731
    kept = build()
    for name in ("getAllGridOptions", "getAllColumnProps"):
        monkeypatch.setattr(grid._builder, name, getattr(grid._builder, name).__wrapped__)
    assert kept == build()
