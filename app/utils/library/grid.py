"""The grid add-on (st_aggrid), called through a display copy of the caller's frame.

Called directly, the add-on writes into the frame it is given (time stamps become text, a column
of row positions appears), shows dates, decimals, UUIDs and JSON cells as "[object Object]", a
time as microseconds and a missing time stamp as "NaT", and reports selected rows by position.

`AgGrid` here takes the add-on's parameters, with its defaults, and hands it a copy of the frame
in which every cell the browser cannot show as it is has become text, and every missing value
None (an empty cell). Its answer is a `GridResponse`, whose rows refer to the caller's frame.
`install()` puts it in the add-on's place; the host calls it at start-up and on each page run.
"""

import datetime as dt
import decimal
import functools
import importlib
import inspect
import json
import numbers
import sys
from collections.abc import Mapping

import numpy as np
import pandas as pd
import pyarrow as pa
import pyarrow.compute as pc
import st_aggrid
import streamlit as st
from st_aggrid import AgGridReturn, DataReturnMode
from streamlit.delta_generator import DeltaGenerator

# The package's `AgGrid` hides the module of the same name, where the add-on's function stays.
_addon = importlib.import_module("st_aggrid.AgGrid").AgGrid
_SIGNATURE = inspect.signature(_addon)
_builder = importlib.import_module("st_aggrid.grid_options_builder")

# The add-on's column of row positions, which it adds when the options have no getRowId.
ROW = "::auto_unique_id::"

# Where each data return mode keeps the grid's order of the rows.
_ORDER = {
    DataReturnMode.FILTERED: "rowIdsAfterFilter",
    DataReturnMode.FILTERED_AND_SORTED: "rowIdsAfterSortAndFilter",
}


def _missing(value) -> bool:
    if isinstance(value, decimal.Decimal):  # a NaN of PostgreSQL's numeric is a value
        return False
    return value is None or (pd.api.types.is_scalar(value) and bool(pd.isna(value)))


# The largest whole number the browser's numbers hold exactly; a column with one past it goes
# as texts, which the grid sorts as the numbers they are (BIG_NUMBER_COLUMN).
SAFE_INTEGER = 2**53 - 1


def _beyond_browser(value) -> bool:
    return (
        isinstance(value, numbers.Integral)
        and not isinstance(value, bool | np.bool_)
        and not -SAFE_INTEGER <= value <= SAFE_INTEGER
    )


def _text(value) -> str:
    """A cell as the grid shows it."""
    if isinstance(value, dt.datetime):
        return value.isoformat(sep=" ")
    if isinstance(value, dt.date):
        return value.isoformat()
    if isinstance(value, dt.time):
        return value.strftime("%H:%M:%S")
    if isinstance(value, decimal.Decimal):
        return format(value, "f")
    if isinstance(value, dict | list | tuple):
        return json.dumps(value, ensure_ascii=False, default=str)
    return str(value)


def _plain_kind(value):
    """The kinds of value the browser shows as they are; None for any other."""
    if isinstance(value, str):
        return str
    if isinstance(value, bool | np.bool_):
        return bool
    if isinstance(value, numbers.Real):
        return numbers.Real
    return None


# Characters a cell shows, unless the setting sys_grid_cell_max says otherwise; a longer text
# is cut and ends in CUT. The record form still shows the whole text, and an answer's rows carry
# it: a cut cell the grid sends back unchanged is not an edit.
CELL_LIMIT_SETTING = "sys_grid_cell_max"
CELL_LIMIT = 1000
CUT = "…"


def cell_limit() -> int:
    from utils.library.param import get_Param

    try:
        return max(1, int(get_Param(CELL_LIMIT_SETTING, CELL_LIMIT)))
    except Exception:  # no number, or no database to ask: a grid still shows
        return CELL_LIMIT


def _cut(value, most: int):
    return value[:most] + CUT if isinstance(value, str) and len(value) > most else value


# Columns of objects whose cells are all texts, or all dates and time stamps (the column's inferred
# kind), besides missing ones: they take the same shape as when each cell is looked at.
_ALIKE = frozenset({"string", "date", "datetime"})

_NO_WHOLE_NUMBERS = frozenset(
    {"string", "date", "datetime", "floating", "decimal", "empty", "time"}
)

# The library's own text columns ("str"), which hold their texts as the browser is sent them.
_TEXTS = pd.StringDtype("pyarrow", na_value=np.nan)


# A day as the grid shows it ("2026-01-31") has this many characters.
_DAY_TEXT = 10


def _alike(column: pd.Series, kind: str, most: int) -> pd.Series:
    values = column.to_numpy(dtype=object)
    missing = pd.isna(values)
    if kind == "string" and not missing.any():
        texts = pa.array(values, type=pa.large_string())
        if len(texts) == 0 or pc.max(pc.utf8_length(texts)).as_py() <= most:
            return _text_column(texts, column.index)
    if kind == "date" and most >= _DAY_TEXT and all(type(value) is dt.date for value in values):
        # Days alone, none missing: written by the library at once, as isoformat() writes them.
        days = pa.array(values, type=pa.date32())
        return _text_column(pc.cast(days, pa.large_string()), column.index)
    if kind == "string":
        cells = [
            None if gone else _cut(value, most) for value, gone in zip(values, missing, strict=True)
        ]
    else:
        cells = [
            None if gone else _cut(_text(value), most)
            for value, gone in zip(values, missing, strict=True)
        ]
    if missing.any():  # an empty cell stays None, as in every other column of objects
        return pd.Series(cells, index=column.index, dtype=object)
    return _text_column(pa.array(cells, type=pa.large_string()), column.index)


def _text_column(texts: pa.Array, index: pd.Index) -> pd.Series:
    """Texts throughout, as the library's own text column: held in the format the browser is
    sent, the add-on hashes them and converts them in a fraction of the time that a column of
    objects takes it, on every rerun."""
    return pd.Series(pd.arrays.ArrowStringArray(texts, dtype=_TEXTS), index=index, copy=False)


def _past_browser(column: pd.Series) -> bool:
    """Whether a column of whole numbers holds one past what the browser's numbers hold."""
    if isinstance(column.dtype, np.dtype):  # numpy's own whole numbers: compared in place
        values = column.to_numpy()
        return bool((values > SAFE_INTEGER).any() or (values < -SAFE_INTEGER).any())
    return bool(((column > SAFE_INTEGER) | (column < -SAFE_INTEGER)).any())


def _shown(column: pd.Series, most: int) -> tuple[pd.Series, bool]:
    """The column as the browser shows it, and whether it holds whole numbers past what the
    browser's numbers hold (`BIG_NUMBER_COLUMN`)."""
    if column.dtype.kind in "iu":
        if not _past_browser(column):
            return column, False
        cells = [None if _missing(value) else str(value) for value in column.tolist()]
        return pd.Series(cells, index=column.index, dtype=object), True
    if column.dtype.kind in "bf":
        return column, False
    objects = pd.api.types.is_object_dtype(column.dtype)
    if isinstance(column.dtype, pd.StringDtype):
        if not (column.str.len() > most).any():
            return column, False
        column = column.astype(object)
    kind = pd.api.types.infer_dtype(column.to_numpy(dtype=object), skipna=True)
    if kind in _ALIKE:  # one kind of cell throughout: no cell needs a look of its own
        return _alike(column, kind, most), False
    cells = [None if _missing(value) else value for value in column.tolist()]
    # Only a column of objects with whole numbers in it can hold one past the browser's.
    big = objects and kind not in _NO_WHOLE_NUMBERS and any(map(_beyond_browser, cells))
    kinds = {_plain_kind(value) for value in cells if value is not None}
    if len(kinds) > 1 or None in kinds or big or any(map(_beyond_browser, cells)):
        cells = [None if value is None else _text(value) for value in cells]
    cells = [_cut(value, most) for value in cells]
    return pd.Series(cells, index=column.index, dtype=object), big


def _display(frame: pd.DataFrame, most: int, whole) -> tuple[pd.DataFrame, set[str]]:
    """The display copy, and the names of its columns of whole numbers past the browser's that
    go as texts (a name that several columns share is none of them)."""
    shown = frame.reset_index(drop=True)
    shared = shown.columns.duplicated(keep=False)
    big = set()
    # By place (names may repeat), taken before any is replaced.
    for position, (name, column) in enumerate(list(shown.items())):
        name = str(name)
        copy, past = _shown(column, sys.maxsize if name in whole else most)
        if copy is not column:  # a column the browser shows as it is stays as it is
            shown.isetitem(position, copy)
        if past and not shared[position]:
            big.add(name)
    return shown, big


def display_copy(frame: pd.DataFrame, most: int = CELL_LIMIT, whole=frozenset()) -> pd.DataFrame:
    """The frame as the browser shows it, numbered from 0, texts cut at `most` characters but in
    the columns named in `whole`; the frame itself is left as it was."""
    return _display(frame, most, whole)[0]


def _editable(options, column_defaults: Mapping, frame: pd.DataFrame) -> set[str]:
    """The columns the user may edit in the grid: their texts go whole, for an edit of a cut
    text would hand back the cut text as the new value."""
    default = column_defaults.get("editable", False)
    columns = {}
    if isinstance(options, Mapping):
        default = (options.get("defaultColDef") or {}).get("editable", default)
        for column in options.get("columnDefs") or []:
            if isinstance(column, Mapping) and "field" in column:
                columns[str(column["field"])] = column
    fields = [str(name) for name in frame.columns]
    return {field for field in fields if columns.get(field, {}).get("editable", default)}


def _edited(given: pd.Series, held: pd.Series):
    """Where the grid holds another value than the one it was given."""
    given, held = given.astype(object).reset_index(drop=True), held.astype(object)
    return ~(given.eq(held) | (given.isna() & held.isna())).to_numpy()


class GridResponse(AgGridReturn):
    """The add-on's answer, with its rows taken from the caller's frame.

    Until the grid first reports, `selected_rows_id` is None and `data` is the caller's frame.
    Then:
    - `selected_rows_id`: a list of texts: the caller's index labels of the selected rows, in the
      frame's order; with a `getRowId` in the options, the ids it gives.
    - `selected_rows`: the caller's selected rows, in the frame's order; `selected_data`: the
      same rows in the grid's order (see `data`); both None when no row is selected.
    - `data`: the caller's rows in the grid's order (as given for AS_INPUT; the rows the filter
      keeps for FILTERED; those also sorted for FILTERED_AND_SORTED), with its own index labels,
      and a cell edited in the grid holding the grid's value.
    The rows carry the caller's values, not the texts shown. Everything else (`columns_state`,
    `grid_state`, `event_data`, `rows_id_after_filter`, ...) is as the add-on reports it, with
    the grid's own row ids: positions in the frame unless the options have a `getRowId`.
    """

    def __init__(self, answer, frame, shown, own_ids, mode):
        super().__init__(frame, {}, mode)
        self._frame, self._shown, self._own_ids = frame, shown, own_ids
        if answer.grid_response:
            self._set_component_value(answer.grid_response)

    def __bool__(self) -> bool:
        # An answer is always true, as the add-on's is (it counts its attributes); only
        # without computing every one of them, the frames included, on each test.
        return True

    @functools.cached_property
    def _nodes(self) -> dict:
        """The grid's rows by id, in the frame's order, each with its position in the frame."""
        nodes = {}
        for node in self.grid_response.get("nodes") or []:
            data = node.get("data") or {}
            if not node.get("group") and ROW in data and int(data[ROW]) < len(self._frame):
                nodes[node["id"]] = (int(data[ROW]), data, bool(node.get("isSelected")))
        return nodes

    def _chosen(self) -> list:
        return [id_ for id_, (_, _, selected) in self._nodes.items() if selected]

    def _in_grid_order(self) -> list:
        ids = self.grid_response.get(_ORDER.get(self._data_return_mode, ""))
        return list(self._nodes) if ids is None else [id_ for id_ in ids if id_ in self._nodes]

    def _rows(self, ids: list) -> pd.DataFrame:
        positions = [self._nodes[id_][0] for id_ in ids]
        rows = self._frame.iloc[positions]
        given = self._shown.iloc[positions]
        fields = [str(name) for name in self._frame.columns]
        held = pd.DataFrame([self._nodes[id_][1] for id_ in ids], columns=fields)
        for column in range(rows.shape[1]):
            edited = _edited(given.iloc[:, column], held.iloc[:, column])
            if edited.any():
                values = rows.iloc[:, column].astype(object).to_numpy(copy=True)
                values[edited] = held.iloc[:, column].to_numpy()[edited]
                rows.isetitem(column, values)
        return rows

    @property
    def selected_rows_id(self):
        if not self._component_value_set:
            return None
        if self._own_ids:
            return [str(id_) for id_ in self._chosen()]
        return [str(self._frame.index[self._nodes[id_][0]]) for id_ in self._chosen()]

    @property
    def selected_rows(self):
        chosen = self._chosen()
        return self._rows(chosen) if chosen else None

    @property
    def selected_data(self):
        chosen = set(self._chosen())
        return (
            self._rows([id_ for id_ in self._in_grid_order() if id_ in chosen]) if chosen else None
        )

    @property
    def data(self):
        return self._rows(self._in_grid_order()) if self._component_value_set else self._frame


# The order of whole numbers sent as texts: empty cells first, then the numbers by value, then
# the other texts of the column (a column of objects may mix them), so that no pair throws.
BIG_NUMBER_ORDER = (
    "function(a, b) { const key = v => { if (v == null || v === '') return [0];"
    " try { return [1, BigInt(v)]; } catch (e) { return [2, String(v)]; } };"
    " const x = key(a), y = key(b); if (x[0] !== y[0]) return x[0] - y[0];"
    " return x[0] === 0 ? 0 : x[1] < y[1] ? -1 : x[1] > y[1] ? 1 : 0; }"
)


def _with_big_number_order(options: Mapping, big: set[str]) -> Mapping:
    """The options, with the columns of large whole numbers sorted as numbers and filtered by
    their exact text."""

    def ordered(column):
        if not isinstance(column, Mapping) or str(column.get("field")) not in big:
            return column
        return {**column, "comparator": JsCode(BIG_NUMBER_ORDER), "filter": "agTextColumnFilter"}

    return {**options, "columnDefs": [ordered(column) for column in options["columnDefs"]]}


def _holds_script(value) -> bool:
    """Whether the options hold a script or a text that the browser would run as one once the
    grid's switch for scripts is on (the marker the add-on wraps scripts in, anywhere in a text)."""
    if isinstance(value, st_aggrid.JsCode):
        return True
    if isinstance(value, str):
        return "::JSCODE::" in value
    if isinstance(value, Mapping):
        return any(_holds_script(key) or _holds_script(item) for key, item in value.items())
    if isinstance(value, (list, tuple)):
        return any(map(_holds_script, value))
    return False


def _without_span_format(options: Mapping, frame: pd.DataFrame) -> Mapping:
    """The options, less the builder's format for time spans where those cells are text now.

    The builder gives time-span columns the type "timedeltaFormat", which formats a number of
    milliseconds and leaves a text cell empty.
    """
    spans = {str(name) for name, dtype in frame.dtypes.items() if dtype.kind == "m"}

    def fixed(column):
        kinds = column.get("type")
        if column.get("field") not in spans or not isinstance(kinds, list):
            return column
        return {**column, "type": [kind for kind in kinds if kind != "timedeltaFormat"]}

    return {**options, "columnDefs": [fixed(column) for column in options["columnDefs"]]}


def _register_component() -> None:
    """Registers the add-on's browser component with the running server.

    The add-on declares its component when it is imported; a declaration made before the first
    script run (the server imports the libraries at start-up) reaches no registry, and the
    browser would be refused the component's files.
    """
    from streamlit.runtime import Runtime

    if not Runtime.exists():
        return
    registry = Runtime.instance().component_registry
    component = importlib.import_module("st_aggrid.AgGrid")._component_func
    if registry.get_component_path(component.name) is None:
        registry.register_component(component)


@functools.wraps(_addon)
def AgGrid(*args, **kwargs):
    _register_component()
    call = _SIGNATURE.bind(*args, **kwargs)
    call.apply_defaults()
    frame = call.arguments["data"]
    if not isinstance(frame, pd.DataFrame):
        return _addon(*args, **kwargs)
    options = call.arguments["gridOptions"]
    own_ids = isinstance(options, Mapping) and "getRowId" in options
    editable = _editable(options, call.arguments.get("default_column_parameters") or {}, frame)
    shown, big = _display(frame, cell_limit(), editable)
    given = shown.copy(deep=False)  # the add-on adds its column to what it is given
    if own_ids:
        # Without getRowId the add-on numbers the rows itself; with one, the rows still need
        # their positions so that the answer can find them in the frame.
        given[ROW] = [str(position) for position in range(len(given))]
    call.arguments["data"] = given
    if big and not options:  # the options the add-on would make, to order those columns in
        defaults = call.arguments.get("default_column_parameters") or {}
        options = st_aggrid.GridOptionsBuilder.from_dataframe(given, **defaults).build()
        call.arguments["gridOptions"] = options
    if isinstance(options, Mapping) and "columnDefs" in options:
        call.arguments["gridOptions"] = _without_span_format(options, frame)
        # The order function needs the switch for scripts on. Where the caller left it off, it
        # goes on only if nothing else in the options would run with it: a column named after a
        # data value or a title may read as a wrapped script. Such a grid orders those columns
        # as texts.
        if big and not call.arguments["allow_unsafe_jscode"] and _holds_script(options):
            big = set()
        if big:
            call.arguments["gridOptions"] = _with_big_number_order(
                call.arguments["gridOptions"], big
            )
            call.arguments["allow_unsafe_jscode"] = True  # our own order function, above

    def respond(answer):
        if not isinstance(answer, AgGridReturn):  # the MINIMAL and CUSTOM modes
            return answer
        mode = call.arguments["data_return_mode"]  # the add-on has checked it by now
        if isinstance(mode, str):
            mode = DataReturnMode[mode.upper()]
        return GridResponse(answer, frame, shown, own_ids, mode)

    callback = call.arguments["callback"]
    if callback is not None:
        call.arguments["callback"] = lambda answer: callback(respond(answer))
    return respond(_addon(*call.args, **call.kwargs))


AgGrid.__module__ = __name__


def _in_container(container, *args, **kwargs):
    with container:
        return AgGrid(*args, **kwargs)


_in_container.__name__ = _in_container.__qualname__ = "AgGrid"
_in_container.__doc__ = _addon.__doc__
_in_container.__signature__ = _SIGNATURE.replace(
    parameters=[
        inspect.Parameter("container", inspect.Parameter.POSITIONAL_ONLY),
        *_SIGNATURE.parameters.values(),
    ]
)


@functools.lru_cache(maxsize=256)
def JsCode(js_code: str) -> st_aggrid.JsCode:
    """The add-on's wrapping of a grid script, made once per text in the process: the add-on's
    own takes milliseconds on a long script, and dashboards wrap the same texts on every rerun.
    Shared between sessions: the add-on only reads it."""
    return st_aggrid.JsCode(js_code)


def _read_once(read):
    """The add-on's list of what it knows (grid options, column properties), read from the
    package's own file once a process; kept as a tuple, which the builder only walks."""

    @functools.cache
    def kept():
        return tuple(read())

    kept.__wrapped__ = read
    return kept


def install() -> None:
    """Makes st_aggrid.AgGrid, st.AgGrid and <container>.AgGrid the adapter; safe to repeat.

    The options builder's `from_dataframe` read and parsed two JSON files of the add-on on every
    call (0.6 ms, each grid on each rerun): it now reads them once a process."""
    st_aggrid.AgGrid = AgGrid
    st.AgGrid = AgGrid
    DeltaGenerator.AgGrid = _in_container
    for name in ("getAllGridOptions", "getAllColumnProps"):
        if not hasattr(getattr(_builder, name), "__wrapped__"):
            setattr(_builder, name, _read_once(getattr(_builder, name)))
