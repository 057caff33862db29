"""Scripts of the data grid that dashboards use by name.

`cell_renderer_code`: the grid's default cell renderer. Columns named ``html_<header>`` show
their value as HTML cleaned of scripts, event handlers and script addresses;
``gcircle_<header>`` a dot of the value's colour ("green", or "green|text" with a text beside
it); ``style_<header>`` the text after "|" with the CSS declarations before it
("color: red|Atrasado"). Other cells show their formatted value as text.

`aggrid_total_row_js`: script text that pins a total row under the grid, summing every column
whose name ends with "+" over the rows that pass the filters. It is the body of a handler of a
grid event called ``params`` and may also be inlined where ``params`` is bound.

The viewer binds `cell_renderer_code` in the dashboard namespace as ``default_renderer_code``.
"""

from pathlib import Path

from st_aggrid import JsCode

_JS = Path(__file__).with_name("js")


def _script(name: str) -> str:
    return (_JS / name).read_text(encoding="utf-8")


cell_renderer_code = JsCode(_script("cell_renderer.js"))
aggrid_total_row_js = _script("aggrid_total_row.js")

__all__ = ["cell_renderer_code", "aggrid_total_row_js"]
