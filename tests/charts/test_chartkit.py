"""The chart widget of dashboards, drawn by the framework (AppTest) and read back as SVG."""

import datetime as dt
import re

import pandas as pd
import pytest
from pygal.style import LightColorizedStyle, Style
from streamlit.testing.v1 import AppTest

KINDS = {
    # kind: (graph class of the drawing, data in the shape the kind takes)
    "line": ("line-graph", {"Vendas": [1, 3, 2], "Custos": [2, 1, 2]}),
    "bar": ("bar-graph", {"Norte": [10, 12], "Sul": [7, 9]}),
    "horizontal_bar": ("horizontalbar-graph", {"Norte": [10], "Sul": [7]}),
    "pie": ("pie-graph", {"Norte": 10, "Sul": 7}),
    "donut": ("pie-graph", {"Norte": 10, "Sul": 7}),
    "scatter": ("xy-graph", {"Pontos": [(1, 2), (3, 5), (4, 1)]}),
    "bubble": ("xy-graph", {"Pontos": [(1, 2), (3, 5)]}),
    "gantt": (
        "xy-graph",
        {
            "Planejar": {"start": dt.date(2024, 1, 1), "end": dt.date(2024, 1, 10)},
            "Construir": {"start": dt.date(2024, 1, 8), "end": dt.date(2024, 2, 1)},
        },
    ),
    "gauge": ("solidgauge-graph", {"Meta": 75, "Excesso": 150}),
    "gauge_half": ("solidgauge-graph", {"Meta": 75}),
    "clock": ("radar-graph", {"Hora": 5}),
}


def draw(*args, **kwargs):
    """Runs GoogleChart(*args, **kwargs) in a page; gives the run, the result and the frames."""

    def page(args, kwargs):
        import streamlit as st
        from utils.library.chartkit import GoogleChart

        st.session_state["result"] = GoogleChart(*args, **kwargs)

    at = AppTest.from_function(page, args=(args, kwargs)).run()
    frames = [element.proto for element in at.get("iframe")]
    result = at.session_state["result"] if "result" in at.session_state else None
    return at, result, frames


def svg_of(frames):
    assert len(frames) == 1
    return frames[0].srcdoc


def color(svg: str, index: int) -> str:
    return re.search(rf"\.color-{index}[^{{]*\{{stroke:([^;]+);", svg).group(1)


def legend(svg: str) -> list[str]:
    return re.findall(r'<g id="activate-serie-\d+"[^>]*>.*?<text[^>]*>([^<]*)</text>', svg)


@pytest.mark.parametrize("kind", KINDS)
def test_every_kind_draws_an_svg_without_scripts_from_elsewhere(kind):
    graph, data = KINDS[kind]
    at, result, frames = draw(kind, title="Título", data=data)
    assert not at.exception
    assert result is True
    svg = svg_of(frames)
    assert f'class="graph {graph}' in svg
    assert "Título" in svg
    # Only the chart's own inline configuration: nothing linked from another site.
    scripts = re.findall(r"<script[^>]*>", svg)
    assert all("href" not in tag and "src" not in tag for tag in scripts)
    assert "@import" not in svg


@pytest.mark.parametrize(
    "kind, first_colour",
    [
        ("pie", Style.colors[0]),
        ("gauge", LightColorizedStyle.colors[0]),
        ("clock", LightColorizedStyle.colors[0]),
        ("gauge_half", "#E8537A"),
    ],
)
def test_each_kind_has_its_default_style(kind, first_colour):
    _, _, frames = draw(kind, data=KINDS[kind][1])
    assert color(svg_of(frames), 0) == first_colour


@pytest.mark.parametrize("kind", ["pie", "gauge_half", "line"])
def test_a_list_of_colours_colours_the_series(kind):
    data = {"Meta": 75, "Outra": 30} if kind == "gauge_half" else KINDS[kind][1]
    _, _, frames = draw(kind, colors=["#112233", "#445566"], data=data)
    svg = svg_of(frames)
    assert (color(svg, 0), color(svg, 1)) == ("#112233", "#445566")
    # A new style object: the library's style classes keep their colours.
    assert Style.colors[0] == "#F44336"


@pytest.mark.parametrize("colours", ["", [], None, "#112233"])
def test_no_list_of_colours_leaves_the_default_style(colours):
    _, _, frames = draw("pie", colors=colours, data={"a": 1})
    assert color(svg_of(frames), 0) == Style.colors[0]


def test_series_follow_the_order_of_the_mapping():
    _, _, frames = draw("pie", data={"B": 1, "A": 2})
    assert legend(svg_of(frames))[:2] == ["B", "A"]


def test_legend_at_the_bottom():
    _, _, side = draw("pie", data={"a": 1, "b": 2})
    _, _, bottom = draw("pie", legend=True, data={"a": 1, "b": 2})
    assert svg_of(side) != svg_of(bottom)

    def legend_y(svg):
        return float(re.search(r'translate\([\d.]+, ([\d.]+)\)" class="legends"', svg).group(1))

    assert legend_y(svg_of(bottom)) > legend_y(svg_of(side))


def test_positional_and_keyword_calls_draw_the_same_chart():
    def plain(svg):
        return re.sub(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", "id", svg)

    _, _, by_position = draw("bar", "T", "", "", {"a": [1, 2]}, None, None)
    _, _, by_keyword = draw(gglecharttype="bar", title="T", data={"a": [1, 2]})
    assert plain(svg_of(by_position)) == plain(svg_of(by_keyword))


def test_an_empty_mapping_still_draws():
    at, result, frames = draw("line", data={})
    assert result is True and len(frames) == 1


@pytest.mark.parametrize("kind", ["Pie", " pie", "pie ", "gant", "", 7, None])
def test_an_unknown_kind_is_refused_and_nothing_is_drawn(kind):
    at, _, frames = draw(kind, data={"a": 1})
    assert frames == []
    shown = kind if isinstance(kind, str) else str(kind)
    assert at.exception[0].message == f'Tipo de gráfico "{shown}" não suportado.'


@pytest.mark.parametrize("data", [None, [1, 2], "texto"])
def test_data_without_items_is_an_error(data):
    at, _, frames = draw("pie", data=data)
    assert frames == []
    assert "items" in at.exception[0].message


def gantt_bars(svg):
    """(task, x from, x to, y) of each bar."""
    paths = re.findall(r'<path d="M([\d.]+) ([\d.]+) L([\d.]+) ([\d.]+)" class="line reactive', svg)
    return [(float(a), float(b), float(c), float(d)) for a, b, c, d in paths]


def test_gantt_draws_one_bar_per_task_from_start_to_end():
    tasks = {
        "Planejar": {"start": 0, "end": 10, "dono": "Ana"},
        "Construir": {"start": 5, "end": 30},
        "Testar": {"start": 25, "end": 40},
    }
    at, _, frames = draw("gantt", data=tasks)
    assert not at.exception
    svg = svg_of(frames)
    bars = gantt_bars(svg)
    assert len(bars) == 3
    assert all(y0 == y1 for _, y0, _, y1 in bars)  # horizontal
    # First task on top, and each bar as long as its task.
    assert bars[0][1] < bars[1][1] < bars[2][1]
    lengths = [x1 - x0 for x0, _, x1, _ in bars]
    assert lengths[1] / lengths[0] == pytest.approx(2.5, rel=1e-3)
    assert lengths[2] / lengths[0] == pytest.approx(1.5, rel=1e-3)
    assert legend(svg) == ["Planejar", "Construir", "Testar"]


def test_gantt_with_dates_labels_the_axis_in_brazilian_form():
    at, _, frames = draw("gantt", data=KINDS["gantt"][1])
    svg = svg_of(frames)
    assert not at.exception
    assert re.search(r">\d\d/01/2024<", svg)
    assert len(gantt_bars(svg)) == 2


def test_gantt_with_times_of_day_shows_them():
    tasks = {
        "Carga": {"start": dt.datetime(2024, 3, 1, 8, 0), "end": dt.datetime(2024, 3, 1, 14, 30)},
    }
    at, _, frames = draw("gantt", data=tasks)
    assert not at.exception
    assert re.search(r">01/03/2024 \d\d:\d\d<", svg_of(frames))


@pytest.mark.parametrize(
    "tasks, message",
    [
        ({"A": {"end": 3}}, "'start'"),
        ({"A": {"start": 1}}, "'end'"),
        ({"A": {"start": 1, "end": dt.date(2024, 1, 1)}}, "todos números ou todos datas"),
        ({"A": {"start": "ontem", "end": "hoje"}}, 'a tarefa "A"'),
    ],
)
def test_gantt_tasks_without_a_usable_start_and_end_are_an_error(tasks, message):
    at, _, frames = draw("gantt", data=tasks)
    assert frames == []
    assert message in at.exception[0].message


@pytest.mark.parametrize(
    "missing, note",
    [
        ([None], "1 tarefa sem início ou fim ficou fora do gráfico."),
        ([pd.NaT, float("nan")], "2 tarefas sem início ou fim ficaram fora do gráfico."),
    ],
)
@pytest.mark.parametrize("where", ["start", "end"])
def test_gantt_tasks_with_a_missing_start_or_end_are_left_out_with_a_note(missing, note, where):
    # As a query gives them: a frame's rows, where a missing date is NaT, None or NaN.
    tasks = {"Planejar": {"start": dt.date(2024, 1, 1), "end": dt.date(2024, 1, 10)}}
    for n, value in enumerate(missing):
        tasks[f"Sem data {n}"] = {"start": dt.date(2024, 1, 2), "end": dt.date(2024, 1, 5)}
        tasks[f"Sem data {n}"][where] = value
    tasks["Construir"] = {"start": dt.date(2024, 1, 8), "end": dt.date(2024, 2, 1)}
    at, _, frames = draw("gantt", data=tasks)
    assert not at.exception
    svg = svg_of(frames)
    assert legend(svg) == ["Planejar", "Construir"] and len(gantt_bars(svg)) == 2
    assert [c.value for c in at.caption] == [note]


def test_a_gantt_of_only_undated_tasks_draws_an_empty_chart_with_the_note():
    at, _, frames = draw("gantt", data={"A": {"start": None, "end": None}})
    assert not at.exception and len(frames) == 1 and gantt_bars(svg_of(frames)) == []
    assert [c.value for c in at.caption] == ["1 tarefa sem início ou fim ficou fora do gráfico."]
