"""The framework's own charts (st.bar_chart, line, area and scatter), built without the chart
library's schema checks.

The framework builds such a chart from a frame and arguments it has checked itself, and the chart
library (altair) checks what it builds against the chart schema over and over: each part as it is
made, each part again whenever the library turns it into a dict on the way, and the whole chart
as it is drawn. That is half of a bar chart's time on every rerun, and more of a line chart's, and a
chart the framework made itself has nothing in it to find.

`install()` has the framework's chart builder make its chart unchecked, in the thread that builds
it, and has the chart it returns drawn unchecked; what is sent is the same. A chart a
dashboard builds itself with the chart library is checked as before, in every thread, and its
faults are told as before:
- the few arguments the framework hands to the library as they come (the axis labels, the width,
  height and size) are checked by the library alone, so a chart given one the schema may refuse
  (a label that is not text, a truth value for a size) is built and drawn checked;
- the dashboard's own code that the build calls back (reading rows from the data given, the
  active theme) runs checked;
- the library's `debug_mode(...)`, which it also enters itself on every copy of a part, holds
  for the thread that enters it: entered by two threads at once, the library's own form could
  leave the checks off for good, in every thread.
"""

import contextlib
import functools
import inspect
import threading

import altair.theme
from altair.utils import schemapi
from streamlit import dataframe_util
from streamlit.elements import vega_charts

_building = threading.local()


def _in_build() -> bool:
    return getattr(_building, "chart", False)


class _Checking:
    """The chart library's switch for checking each part as it is made (its "debug mode"), off
    in a thread that is building one of the framework's charts, or as `debug_mode(...)` says in
    that thread. The library reads it as a truth value; `schemapi.enable_debug_mode()` and its
    likes put a plain value back, which then holds for every thread."""

    def __init__(self, on: bool):
        self.on = on

    def __bool__(self) -> bool:
        told = getattr(_building, "told", None)
        return (self.on if told is None else told) and not _in_build()


_library_debug_mode = schemapi.debug_mode


@contextlib.contextmanager
def _debug_mode(arg: bool):
    """The library's `debug_mode`, for the thread that enters it."""
    if not isinstance(schemapi.DEBUG_MODE, _Checking):
        with _library_debug_mode(arg):
            yield
        return
    outer = getattr(_building, "told", None)
    _building.told = bool(arg)
    try:
        yield
    finally:
        _building.told = outer


def _skipped_in_build(check):
    """The library's check of a whole chart or of one property (a class method), skipped in a build."""

    @functools.wraps(check)
    def checked(cls, *args, **kwargs):
        return None if _in_build() else check(cls, *args, **kwargs)

    return classmethod(checked)


@contextlib.contextmanager
def _build(on: bool = True):
    outer = _in_build()
    _building.chart = on
    try:
        yield
    finally:
        _building.chart = outer


def _themed_checked(get):
    """The library's lookup of the active theme: a dashboard's theme, called while one of the
    framework's charts is drawn, runs checked."""

    @functools.wraps(get)
    def get_theme(*args, **kwargs):
        theme = get(*args, **kwargs)
        if theme is None or not _in_build():
            return theme

        def dashboard_theme():
            with _build(False):
                return theme()

        return dashboard_theme

    return get_theme


def _left_to_the_schema(arguments: dict) -> bool:
    """Whether an argument the framework hands to the library unchecked is one the schema may
    refuse: an axis label that is not text, or a truth value (an int to the framework) for the
    width, height or size."""
    labels = (arguments.get("x_axis_label"), arguments.get("y_axis_label"))
    sizes = (arguments.get("width"), arguments.get("height"), arguments.get("size_from_user"))
    return any(not (label is None or isinstance(label, str)) for label in labels) or any(
        isinstance(size, bool) for size in sizes
    )


def _unchecked(generate):
    signature = inspect.signature(generate)

    @functools.wraps(generate)
    def generate_unchecked(*args, **kwargs):
        arguments = signature.bind(*args, **kwargs).arguments
        if _left_to_the_schema(arguments):
            return generate(*args, **kwargs)
        # Read outside the build: rows may come from the dashboard's own code. A frame is
        # handed on as it is, and the builder copies it as before.
        arguments["data"] = dataframe_util.convert_anything_to_pandas_df(arguments.get("data"))
        with _build():
            chart = generate(**arguments)
        drawn = chart.to_dict

        def to_dict(*args, **kwargs):
            with _build():
                return drawn(*args, **kwargs)

        # The framework draws it with to_dict(). `object.__setattr__`: the library's own setter
        # would take the name for a property of the chart.
        object.__setattr__(chart, "to_dict", to_dict)
        return chart

    return generate_unchecked


def install() -> None:
    """Safe to repeat."""
    if not isinstance(schemapi.DEBUG_MODE, _Checking):
        schemapi.DEBUG_MODE = _Checking(bool(schemapi.DEBUG_MODE))
    schemapi.debug_mode = _debug_mode
    base = schemapi.SchemaBase
    for name in ("validate", "validate_property"):
        check = base.__dict__[name].__func__
        if not hasattr(check, "__wrapped__"):
            setattr(base, name, _skipped_in_build(check))
    if not hasattr(altair.theme.get, "__wrapped__"):
        altair.theme.get = _themed_checked(altair.theme.get)
    if not hasattr(vega_charts.generate_chart, "__wrapped__"):
        vega_charts.generate_chart = _unchecked(vega_charts.generate_chart)
