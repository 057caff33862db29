"""The framework's own charts drawn without the chart library's schema checks: each is sent as it
was with them, and a chart a dashboard builds itself is still checked, in every thread."""

import contextlib
import datetime as dt
import decimal
import gc
import threading

import altair as alt
import numpy as np
import pandas as pd
import pytest
from altair.utils import schemapi
from streamlit.elements import vega_charts
from streamlit.elements.lib.built_in_chart_utils import ChartType
from streamlit.testing.v1 import AppTest
from utils.library import charts


def page_of_charts():
    import datetime as dt

    import numpy as np
    import pandas as pd
    import streamlit as st

    sales = pd.DataFrame(
        {
            "mes": ["2026-01", "2026-02", "2026-03"] * 2,
            "loja": ["Centro"] * 3 + [None] * 3,  # a missing category
            "valor": [1.5, np.nan, 3.0, 4.0, 5.0, -6.0],
            "pedidos": [1, 2, 3, 4, 5, 6],
            "dia": [dt.date(2026, 1, day) for day in range(1, 7)],
        }
    )
    st.bar_chart(sales, x="mes", y="valor", color="loja")
    st.bar_chart(sales, x="mes", y=["valor", "pedidos"], horizontal=True, stack=False)
    st.bar_chart(sales, x="loja", y="pedidos", sort="-pedidos", x_label="<b>Loja</b>")
    st.line_chart(sales, x="dia", y=["valor", "pedidos"], color=["#ff0000", "#0000ff"])
    st.area_chart(sales, x="dia", y="valor", stack="normalize")
    st.scatter_chart(sales, x="valor", y="pedidos", size="pedidos", color="loja")
    st.line_chart(pd.DataFrame({"só": []}, dtype=float))
    st.bar_chart(sales.set_index("mes")[["valor"]])


def page_run(monkeypatch, hooked: bool, script, args=(), theme=None):
    """The page of `script`, run with the framework's charts built unchecked, or on the
    framework's own checked path."""
    with monkeypatch.context() as patch:
        if hooked:
            charts.install()
        else:
            plain = getattr(vega_charts.generate_chart, "__wrapped__", vega_charts.generate_chart)
            patch.setattr(vega_charts, "generate_chart", plain)
            patch.setattr(schemapi, "DEBUG_MODE", True)
        with alt.theme.enable(theme) if theme else contextlib.nullcontext():
            page = AppTest.from_function(script, args=args).run(timeout=30)
    assert not page.exception
    return page


def sent(monkeypatch, hooked: bool) -> list[bytes]:
    page = page_run(monkeypatch, hooked, page_of_charts)
    return [chart.proto.SerializeToString() for chart in page.get("vega_lite_chart")]


def test_each_builtin_chart_is_sent_as_with_the_checks(monkeypatch):
    checked = sent(monkeypatch, hooked=False)
    assert len(checked) == 8
    assert sent(monkeypatch, hooked=True) == checked


def test_the_framework_s_charts_skip_the_checks(monkeypatch):
    charts.install()
    charts.install()  # repeated: wrapped once
    assert not hasattr(vega_charts.generate_chart.__wrapped__, "__wrapped__")
    checks = []
    validate = schemapi.validate_jsonschema
    monkeypatch.setattr(
        schemapi, "validate_jsonschema", lambda *a, **k: checks.append(1) or validate(*a, **k)
    )
    page = AppTest.from_function(page_of_charts).run(timeout=30)
    assert not page.exception and len(page.get("vega_lite_chart")) == 8
    assert checks == []


def a_bad_chart():
    return alt.Chart(pd.DataFrame({"a": [1]})).mark_bar(opacity="muito")


def test_a_dashboard_s_own_chart_is_still_checked(monkeypatch):
    charts.install()

    def own_chart_after_builtin():
        import altair as alt
        import pandas as pd
        import streamlit as st

        frame = pd.DataFrame({"a": [1, 2], "b": [3, 4]})
        st.bar_chart(frame, x="a", y="b")
        st.altair_chart(alt.Chart(frame).mark_bar().encode(x=alt.X("a", bin="sim")))

    page = AppTest.from_function(own_chart_after_builtin).run(timeout=30)
    assert page.exception[0].proto.type == "altair.utils.schemapi.SchemaValidationError"
    assert "'sim' is an invalid value for `bin`" in page.exception[0].message
    assert len(page.get("vega_lite_chart")) == 1  # the framework's, drawn before it
    with pytest.raises(schemapi.SchemaValidationError):
        a_bad_chart()  # as it is made, in the thread that drew the framework's chart


def test_another_thread_checks_its_charts_while_the_framework_builds_one():
    made, inside, told = threading.Event(), threading.Event(), []

    def building(*args, **kwargs):
        inside.set()
        made.wait(10)
        return alt.Chart(pd.DataFrame({"a": [1]})).mark_bar()

    def own():
        inside.wait(10)
        try:
            a_bad_chart()
        except schemapi.SchemaValidationError:
            told.append("checked")
        finally:
            made.set()

    charts.install()
    other = threading.Thread(target=own)
    other.start()
    built = charts._unchecked(building)()
    other.join(10)
    assert told == ["checked"]
    assert built.to_dict()["mark"] == {"type": "bar"}
    with pytest.raises(schemapi.SchemaValidationError):
        a_bad_chart()  # and this thread checks again once the build is over


def test_the_library_s_own_switch_still_holds_for_every_thread():
    charts.install()
    with schemapi.debug_mode(False):
        a_bad_chart()  # unchecked as it is made, as the library was told
    with pytest.raises(schemapi.SchemaValidationError):
        a_bad_chart()


class Rows:
    """Rows of a dashboard's own iterable, read by the framework's chart; it makes a chart of its
    own while it is read, and may break off midway."""

    def __init__(self, breaks: bool = False):
        self.breaks = breaks

    def __iter__(self):
        a_bad_chart()
        yield [1, 2]
        if self.breaks:
            raise RuntimeError("a leitura parou")
        yield [3, 4]


KINDS = ("bar_chart", "line_chart", "area_chart", "scatter_chart")
SALES = pd.DataFrame({"mes": ["jan", "fev", None], "valor": [1.5, np.nan, 3.0], "n": [1, 2, 3]})
ODD = pd.DataFrame(
    {"<b>x</b>": [1, 2], "a.b": [1, 2], "c[0]": [3, 4], "d:e": [5, 6], "f'g\"": [7, 8]}
)
CALLS = [
    # id, kinds, data, arguments
    ("odd names", KINDS, ODD, dict(x="a.b", y=["c[0]", "f'g\"", "<b>x</b>"])),
    ("a colon in a name", KINDS, ODD, dict(x="a.b", y="d:e")),
    ("odd name as color", KINDS, ODD, dict(x="a.b", y="c[0]", color="<b>x</b>")),
    ("odd names, no x or y", KINDS, ODD, {}),
    ("null category", KINDS, SALES, dict(x="mes", y="valor", color="mes")),
    ("nan and infinities", KINDS, pd.DataFrame({"v": [np.nan, np.inf, -np.inf, 1.0]}), {}),
    (
        "zoned stamps, timedeltas, decimals, big integers",
        KINDS,
        pd.DataFrame(
            {
                "t": pd.date_range("2026-03-01", periods=2, tz="America/Sao_Paulo"),
                "d": pd.to_timedelta([1, 2], unit="h"),
                "m": [decimal.Decimal("1.10"), decimal.Decimal("2.2")],
                "g": [2**62, -(2**62)],
                "h": [2**70, 1],
            }
        ),
        dict(x="t", y=["d", "m", "g", "h"]),
    ),
    ("dates", KINDS, pd.DataFrame({"dia": [dt.date(2026, 1, 1)], "v": [1]}), dict(x="dia", y="v")),
    ("empty frame", KINDS, pd.DataFrame(), {}),
    ("empty columns", KINDS, pd.DataFrame({"a": [], "b": []}), dict(x="a", y="b")),
    ("wide frame", KINDS, pd.DataFrame(np.ones((2, 60)), columns=[f"c{i}" for i in range(60)]), {}),
    ("numbers as names", KINDS, pd.DataFrame({0: [1, 2], 1: [3, 4]}), {}),
    ("a series", KINDS, pd.Series([1, 2], name="s"), {}),
    ("a dict of lists", KINDS, {"a": [1, 2], "b": [3, 4]}, {}),
    (
        "colour list",
        ("line_chart", "bar_chart"),
        SALES,
        dict(y=["valor", "n"], color=["#f00", "#00f"]),
    ),
    ("bad colour", KINDS, SALES, dict(x="mes", y="valor", color="cor-nenhuma")),
    ("colour list too short", KINDS, SALES, dict(y=["valor", "n"], color=["#f00"])),
    ("labels with markup", KINDS, SALES, dict(x="mes", y="n", x_label="<b>M</b>", y_label="*n*")),
    ("a label that is a list", KINDS, SALES, dict(x="mes", y="n", y_label=["um", "dois"])),
    ("a label that is a number", KINDS, SALES, dict(x="mes", y="n", x_label=123)),
    ("a label that is a dict", KINDS, SALES, dict(x="mes", y="n", y_label={"a": 1})),
    ("a width that is a truth value", KINDS, SALES, dict(x="mes", y="n", width=True)),
    ("a height that is a truth value", KINDS, SALES, dict(x="mes", y="n", height=True)),
    ("width and height", KINDS, SALES, dict(x="mes", y="n", width=-3, height=0)),
    ("a size that is a truth value", ("scatter_chart",), SALES, dict(x="n", y="valor", size=True)),
    ("a size", ("scatter_chart",), SALES, dict(x="n", y="valor", size=1e400)),
    ("a missing column", KINDS, SALES, dict(x="mes", y=["valor", "nada"])),
    ("stack modes", ("bar_chart", "area_chart"), SALES, dict(y=["valor", "n"], stack="center")),
    ("a bad stack mode", ("bar_chart", "area_chart"), SALES, dict(y=["valor", "n"], stack="x")),
    ("horizontal", ("bar_chart",), SALES, dict(x="mes", y=["n"], horizontal=True, stack=False)),
    ("sort", ("bar_chart",), SALES, dict(x="mes", y="n", sort="-valor")),
    ("sort by a missing column", ("bar_chart",), SALES, dict(x="mes", y="n", sort="nada")),
    ("rows of the dashboard's own", KINDS, Rows(), {}),
    ("rows that break off midway", KINDS, Rows(breaks=True), {}),
]
PLACES = ["page", "columns", "sidebar", "fragment", "dialog", "cached", "add_rows"]


def page_of_one_call(kinds, data, arguments, place):
    import altair as alt
    import pandas as pd
    import streamlit as st

    def told(error):
        st.text(f"{type(error).__name__}: {error}")

    def draw():
        for kind in kinds:
            try:
                chart = getattr(st, kind)(data, **arguments)
                if place == "add_rows":
                    chart.add_rows(data)
            except Exception as error:
                told(error)

    if place == "columns":
        with st.columns(2)[1]:
            draw()
    elif place == "sidebar":
        with st.sidebar:
            draw()
    elif place in ("fragment", "dialog"):
        (st.fragment if place == "fragment" else st.dialog("Gráficos"))(draw)()
    elif place == "cached":
        cached = st.cache_data(draw)
        cached.clear()
        cached()
        cached()  # drawn again from the cache
    else:
        draw()
    try:  # the page's own chart, after the framework's: checked as it is made
        alt.Chart(pd.DataFrame({"a": [1]})).mark_bar(opacity="muito")
    except Exception as error:
        told(error)


def outcome(monkeypatch, hooked: bool, *args, theme=None) -> list:
    page = page_run(monkeypatch, hooked, page_of_one_call, args, theme)
    charts_sent = [chart.proto.SerializeToString() for chart in page.get("vega_lite_chart")]
    return charts_sent + [text.value for text in page.get("text")]


@pytest.mark.parametrize(
    "kinds, data, arguments, place",
    [pytest.param(*call[1:], "page", id=call[0]) for call in CALLS]
    + [pytest.param(KINDS, SALES, {"x": "mes", "y": "n"}, place, id=place) for place in PLACES],
)
def test_each_call_draws_and_tells_as_with_the_checks(monkeypatch, kinds, data, arguments, place):
    checked = outcome(monkeypatch, False, kinds, data, arguments, place)
    assert checked[-1].startswith("SchemaValidationError: 'muito' is an invalid value")
    assert outcome(monkeypatch, True, kinds, data, arguments, place) == checked


def a_theme_of(label_angle):
    return lambda: {"config": {"axis": alt.Axis(labelAngle=label_angle).to_dict()}}


alt.theme.register("painel", enable=False)(a_theme_of(45))
alt.theme.register("painel_com_falha", enable=False)(a_theme_of("torto"))


@pytest.mark.parametrize(
    "theme, told",
    [
        ("painel", "SchemaValidationError: 'muito'"),
        ("painel_com_falha", "SchemaValidationError: 'torto'"),
    ],
)
def test_a_dashboard_s_theme_is_checked_while_a_framework_chart_is_drawn(monkeypatch, theme, told):
    call = (KINDS, SALES, {"x": "mes", "y": "n"}, "page")
    checked = outcome(monkeypatch, False, *call, theme=theme)
    assert [text for text in checked if isinstance(text, str)][0].startswith(told)
    assert outcome(monkeypatch, True, *call, theme=theme) == checked


def test_no_chart_the_framework_built_outlives_its_page(monkeypatch):
    # Each keeps its own unchecked drawing; none reaches the dashboard, not even from the cache.
    for place in PLACES:
        outcome(monkeypatch, True, KINDS, SALES, {"x": "mes", "y": "n"}, place)
    gc.collect()
    kept = [
        o for o in gc.get_objects() if isinstance(o, alt.TopLevelMixin) and "to_dict" in vars(o)
    ]
    assert kept == []


def test_many_sessions_and_threads_at_once_keep_their_checks():
    # Each session's script thread builds and draws as st.bar_chart and its likes do (AppTest
    # runs one page at a time in a process).
    charts.install()
    arguments = {"data": SALES, "x_from_user": "mes", "y_from_user": "n", "color_from_user": "mes"}
    kinds = (ChartType.VERTICAL_BAR, ChartType.LINE, ChartType.AREA, ChartType.SCATTER)

    def drawn(kind):
        chart = vega_charts.generate_chart(chart_type=kind, **arguments)
        return vega_charts._convert_altair_to_vega_lite_spec(chart)

    alone = [drawn(kind) for kind in kinds]
    sessions_done, differed, unchecked, made = threading.Event(), [], [], [0]

    def session():
        for _ in range(10):
            differed.extend(
                kind for kind, spec in zip(kinds, alone, strict=True) if drawn(kind) != spec
            )

    def own_charts():
        while not sessions_done.is_set():
            made[0] += 1
            if not raises_as_made():
                unchecked.append(made[0])

    sessions = [threading.Thread(target=session) for _ in range(6)]
    others = [threading.Thread(target=own_charts) for _ in range(2)]
    for thread in others + sessions:
        thread.start()
    for thread in sessions:
        thread.join(120)
    sessions_done.set()
    for thread in others:
        thread.join(10)
    assert made[0] > 0 and unchecked == [] and differed == []
    assert raises_as_made()


def raises_as_made() -> bool:
    try:
        a_bad_chart()
    except schemapi.SchemaValidationError:
        return True
    return False


def test_the_library_s_debug_mode_holds_for_the_thread_that_enters_it():
    # The library enters it itself on each copy of a part; two threads inside at once used to
    # leave it off, for every thread, for good.
    charts.install()
    steps = {name: threading.Event() for name in ("first in", "second in", "first out")}
    told = []

    def first():
        with schemapi.debug_mode(False):
            steps["first in"].set()
            steps["second in"].wait(10)
        steps["first out"].set()

    def second():
        steps["first in"].wait(10)
        with schemapi.debug_mode(False):
            try:
                a_bad_chart()
            except schemapi.SchemaValidationError:
                told.append("checked while the other thread was inside")
            steps["second in"].set()
            steps["first out"].wait(10)

    threads = [threading.Thread(target=first), threading.Thread(target=second)]
    for thread in threads:
        thread.start()
    with pytest.raises(schemapi.SchemaValidationError):
        steps["second in"].wait(10)
        a_bad_chart()
    for thread in threads:
        thread.join(10)
    assert told == []  # each unchecked inside its own
    with pytest.raises(schemapi.SchemaValidationError):
        a_bad_chart()


def test_the_library_s_switches_thrown_by_a_dashboard_hold_for_every_thread(monkeypatch):
    charts.install()
    monkeypatch.setattr(schemapi, "DEBUG_MODE", schemapi.DEBUG_MODE)
    checks = []
    validate = schemapi.validate_jsonschema
    monkeypatch.setattr(
        schemapi, "validate_jsonschema", lambda *a, **k: checks.append(1) or validate(*a, **k)
    )

    def builtin_spec():
        chart = vega_charts.generate_chart(
            chart_type=ChartType.LINE, data=SALES, x_from_user="mes", y_from_user="n"
        )
        with alt.theme.enable("none"):
            return chart.to_dict()

    def checked_in_another_thread():
        told = []
        other = threading.Thread(target=lambda: told.append(raises_as_made()))
        other.start()
        other.join(10)
        return told

    first = builtin_spec()
    for switch, on in (
        (schemapi.disable_debug_mode, False),
        (schemapi.enable_debug_mode, True),
        (charts.install, True),
        (charts.install, True),
    ):
        switch()
        checks.clear()
        assert builtin_spec() == first and checks == []
        assert raises_as_made() is on and checked_in_another_thread() == [on]
        with schemapi.debug_mode(False):
            assert not raises_as_made()
        with schemapi.debug_mode(True):
            assert raises_as_made()
    assert isinstance(schemapi.DEBUG_MODE, charts._Checking)
