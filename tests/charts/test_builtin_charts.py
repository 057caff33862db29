"""The framework's own charts drawn without the chart library's schema checks: each is sent as it
was with them, and a chart a dashboard builds itself is still checked, in every thread."""

import threading

import altair as alt
import pandas as pd
import pytest
from altair.utils import schemapi
from streamlit.elements import vega_charts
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


def sent(monkeypatch, hooked: bool) -> list[bytes]:
    with monkeypatch.context() as patch:
        if hooked:
            charts.install()
        else:
            plain = getattr(vega_charts.generate_chart, "__wrapped__", vega_charts.generate_chart)
            patch.setattr(vega_charts, "generate_chart", plain)
            patch.setattr(schemapi, "DEBUG_MODE", True)
        page = AppTest.from_function(page_of_charts).run(timeout=30)
    assert not page.exception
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
