"""A parameter that the source needs in its place and that is empty (null, the empty text or
blanks only) is refused at generation with an error naming the widget and the parameter, instead
of a source that does not compile."""

import re

import pytest

W = dict
GRID = {"allow_unsafe_jscode": "True"}
SELECTING_FRAME = {
    "height": "",
    "selection_mode": "single-row",
    "on_select": "def",
    "select_function": "x = 1",
}

REFUSED = [
    # (kind, widgetcode, the parameter named)
    ("def", {"args": "", "kwargs": "", "code": ""}, "code"),
    ("def", {"args": "a", "kwargs": "", "code": "\n  \n"}, "code"),
    ("AgGrid", {**GRID, "data": ""}, "data"),
    ("AgGrid", {**GRID, "data": None}, "data"),
    ("import_dash", {"name": "", "params": "{'a': 1}"}, "name"),
    ("for", {"var": "", "iterable": "lista"}, "var"),
    ("for", {"var": None, "iterable": "lista"}, "var"),
    ("for", {"var": "x", "iterable": " "}, "iterable"),
    ("DbInsert", {"pdatabase": "e", "table": "t", "fields": "  "}, "fields"),
    ("DbUpdate", {"pdatabase": "e", "table": "t", "fields": "f", "filter": None}, "filter"),
    ("dataframe", {**SELECTING_FRAME, "data": ""}, "data"),
    ("dataframe", {**SELECTING_FRAME, "on_select": "", "data": ""}, "data"),
    ("bar_chart", {"data": "", "x": "loja", "y": "valor", "auto_sum": "true", "color": ""}, "data"),
    ("bar_chart", {"data": "df", "x": "loja", "y": "", "auto_sum": "true", "color": ""}, "y"),
]


@pytest.mark.parametrize("kind, widget, key", REFUSED)
def test_empty_required_parameter_is_refused(generate, dashboards, kind, widget, key):
    dashboard = dashboards.create([W(name="w", type=kind, widgetcode=widget)])
    message = f"Widget 'w' ({kind}): parameter '{key}' is empty"
    with pytest.raises(ValueError, match=re.escape(message)):
        generate(dashboard)


def test_what_may_stay_empty_still_compiles(generate, dashboards):
    # A def without code lines has the rows written inside it as its body; a null iterable
    # and an unselecting frame without data are what the author may leave empty.
    widgets = [
        W(name="f", type="def", widgetcode={"args": "", "kwargs": "", "code": ""}),
        W(name="r", type="python", indent=4, widgetcode={"code": "return 1"}),
        W(name="l", type="for", widgetcode={"var": "x", "iterable": None}),
        W(name="p", type="python", indent=4, widgetcode={"code": "pass"}),
        W(name="d", type="dataframe", widgetcode={"data": "", "height": "", "on_select": ""}),
    ]
    source = generate(dashboards.create(widgets))
    assert "def f():" in source and "for x in None:" in source
    compile(source, "<painel>", "exec")
