"""The framework's own charts (st.bar_chart, line, area and scatter), built without the chart
library's schema checks.

The framework builds such a chart from a frame and arguments it has checked itself, and the chart
library (altair) checks what it builds against the chart schema over and over: each part as it is
made, each part again whenever the library turns it into a dict on the way, and the whole spec as
it is drawn. That is half of a bar chart's time on every rerun, and more of a line chart's, and a
spec the framework made itself has nothing in it to find.

`install()` has the framework's chart builder make its chart unchecked, in the thread that builds
it, and has the chart it returns drawn unchecked; the spec is the same. A chart a
dashboard builds itself with the chart library is checked as before, in every thread, and its
faults are told as before.
"""

import contextlib
import functools
import threading

from altair.utils import schemapi
from streamlit.elements import vega_charts

_building = threading.local()


def _in_build() -> bool:
    return getattr(_building, "chart", False)


class _Checking:
    """The chart library's switch for checking each part as it is made (its "debug mode"), off
    only in a thread that is building one of the framework's charts. The library reads it as a
    truth value; `schemapi.enable_debug_mode()` and its likes put a plain value back, which then
    holds for every thread."""

    def __init__(self, on: bool):
        self.on = on

    def __bool__(self) -> bool:
        return self.on and not _in_build()


def _skipped_in_build(check):
    """The library's check of a spec or of one property (a class method), skipped in a build."""

    @functools.wraps(check)
    def checked(cls, *args, **kwargs):
        return None if _in_build() else check(cls, *args, **kwargs)

    return classmethod(checked)


@contextlib.contextmanager
def _build():
    outer = _in_build()
    _building.chart = True
    try:
        yield
    finally:
        _building.chart = outer


def _unchecked(generate):
    @functools.wraps(generate)
    def generate_unchecked(*args, **kwargs):
        with _build():
            chart = generate(*args, **kwargs)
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
    base = schemapi.SchemaBase
    for name in ("validate", "validate_property"):
        check = base.__dict__[name].__func__
        if not hasattr(check, "__wrapped__"):
            setattr(base, name, _skipped_in_build(check))
    if not hasattr(vega_charts.generate_chart, "__wrapped__"):
        vega_charts.generate_chart = _unchecked(vega_charts.generate_chart)
