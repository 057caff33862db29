"""Scripts of the data grid that dashboards use by name.

`cell_renderer_code`: the grid's default cell renderer. Columns named ``html_<header>`` show
their value as HTML cleaned of scripts, event handlers and script addresses;
``gcircle_<header>`` a dot of the value's colour ("green", or "green|text" with a text beside
it); ``style_<header>`` the text after "|" with the CSS declarations before it
("color: red|Atrasado"). Other cells show their formatted value as text.

`aggrid_total_row_js`: script text that pins a total row under the grid, summing every column
whose name ends with "+" over the rows that pass the filters. It is the body of a handler of a
grid event called ``params`` and may also be inlined where ``params`` is bound. It is one call:
the grid adapter gives a grid whose options call it the function itself once, in the grid's
context (`TOTAL_ROW_FUNCTION` under `TOTAL_ROW`), where every handler finds it; sent in each
handler, the function made up most of a dashboard grid's options.

The viewer binds `cell_renderer_code` in the dashboard namespace as ``default_renderer_code``.
"""

from pathlib import Path

from st_aggrid import JsCode

_JS = Path(__file__).with_name("js")


def _script(name: str) -> str:
    return (_JS / name).read_text(encoding="utf-8")


cell_renderer_code = JsCode(_script("cell_renderer.js"))

# Where the grid's context holds the total row's function.
TOTAL_ROW = "qorvaTotalRow"
TOTAL_ROW_FUNCTION = JsCode(_script("aggrid_total_row.js"))
aggrid_total_row_js = (
    f"if (params && params.context && params.context.{TOTAL_ROW})"
    f" params.context.{TOTAL_ROW}(params);"
)

__all__ = ["cell_renderer_code", "aggrid_total_row_js"]
