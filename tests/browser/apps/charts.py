"""Every chart kind of the chart widget, as a dashboard draws them, one under another."""

import datetime as dt

import streamlit as st
from utils.library.chartkit import GoogleChart

KINDS = {
    "line": {"Vendas": [3, 5, 4, 8], "Custos": [2, 3, 3, 5]},
    "bar": {"Norte": [10, 12, 9], "Sul": [7, 9, 11]},
    "horizontal_bar": {"Norte": [10], "Sul": [7], "Leste": [4]},
    "pie": {"Norte": 10, "Sul": 7, "Leste": 4},
    "donut": {"Norte": 10, "Sul": 7, "Leste": 4},
    "scatter": {"Pontos": [(1, 2), (3, 5), (4, 1), (6, 4)]},
    "bubble": {"Bolhas": [(1, 3), (2, 5), (4, 2)]},
    "gantt": {
        "Planejar": {"start": dt.date(2024, 1, 1), "end": dt.date(2024, 1, 10)},
        "Construir": {"start": dt.date(2024, 1, 8), "end": dt.date(2024, 2, 1)},
        "Testar": {"start": dt.date(2024, 1, 25), "end": dt.date(2024, 2, 10)},
    },
    "gauge": {"Meta": 75, "Excesso": 150},
    "gauge_half": {"Meta": 60, "Real": 35},
    "clock": {"Hora": 5, "Minuto": 8, "Segundo": 3},
}

st.title("Gráficos")
for kind, data in KINDS.items():
    colors = ["#1B5E20", "#FF6F00", "#0D47A1"] if kind == "bar" else ""
    GoogleChart(kind, title=f"Gráfico {kind}", legend=kind == "pie", colors=colors, data=data)
GoogleChart("pie", title="Pequeno", data={"a": 1, "b": 2}, width=400, height=300)
