"""The SQL wizard in AppTest, over the tables of the system database."""

from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest
from utils.library.db import Db

APP = Path(__file__).resolve().parent / "apps" / "wizard.py"


@pytest.fixture
def dashboards(installation):
    with installation.connect() as connection:
        for name, widgets in [("Vendas", 3), ("Estoque", 1), ("Vazio", 0)]:
            (dashboard,) = connection.execute(
                "insert into dashboard (name) values (%s) returning id", (name,)
            ).fetchone()
            for n in range(widgets):
                connection.execute(
                    "insert into dashboard_widget (dashboard_id, name, type, sequence) "
                    "values (%s, %s, 'text', %s)",
                    (dashboard, f"w{n}", n + 1),
                )
    yield
    with installation.connect() as connection:
        connection.execute("delete from dashboard")


def run(at):
    at.run()
    assert not at.exception, at.exception
    return at


def click(at, key):
    at.button(key=key).click()
    return run(at)


def test_a_join_with_an_aggregate_over_real_tables_runs(dashboards):
    at = run(AppTest.from_file(str(APP), default_timeout=60))
    at.session_state["user_data"] = {"id": 3, "login": "dev", "type": "developer"}
    assert "postgresql" in at.selectbox(key="conexao_select").options
    at.selectbox(key="conexao_select").set_value("postgresql")
    run(at)
    assert {"dashboard", "dashboard_widget"} <= set(
        at.selectbox(key="tabela_principal_select").options
    )
    at.selectbox(key="tabela_principal_select").set_value("dashboard")
    at.text_input(key="alias_principal").set_value("d")
    run(at)

    at.selectbox(key="wizard_join_tipo").set_value("LEFT")
    at.selectbox(key="wizard_join_tabela").set_value("dashboard_widget")
    at.text_input(key="wizard_join_alias").set_value("w")
    run(at)
    condition = at.text_input(key="wizard_join_condicao_dashboard_widget_w")
    assert condition.value == "w.dashboard_id = d.id"  # suggested from the real columns
    click(at, "wizard_join_add")
    assert at.session_state["joins"] == [
        {
            "tipo": "LEFT",
            "tabela": "dashboard_widget",
            "alias": "w",
            "condicao": "w.dashboard_id = d.id",
        }
    ]

    at.selectbox(key="wizard_coluna_origem").set_value("d")
    run(at)
    at.selectbox(key="wizard_coluna").set_value("name")
    run(at)
    click(at, "wizard_coluna_add")
    at.selectbox(key="wizard_coluna_origem").set_value("w")
    run(at)
    at.selectbox(key="wizard_coluna").set_value("id")
    run(at)
    (aggregate,) = [s for s in at.selectbox if s.label == "Agregação"]
    assert aggregate.options == ["Nenhuma", "COUNT", "COUNT DISTINCT", "SUM", "AVG", "MIN", "MAX"]
    aggregate.set_value("COUNT")
    at.text_input(key="wizard_coluna_alias").set_value("widgets")
    run(at)
    click(at, "wizard_coluna_add")
    at.selectbox(key="wizard_ordem_coluna").set_value("widgets")
    at.selectbox(key="wizard_ordem_direcao").set_value("DESC")
    run(at)
    click(at, "wizard_ordem_add")
    click(at, "wizard_gerar")

    sql = at.session_state["sql_gerado"]
    assert sql == (
        "SELECT d.name, COUNT(w.id) AS widgets\n"
        "FROM dashboard AS d\n"
        "LEFT JOIN dashboard_widget AS w ON w.dashboard_id = d.id\n"
        "GROUP BY d.name\n"
        "ORDER BY widgets DESC;"
    )
    assert at.session_state["resultado_validacao"] == (True, "SQL válido")
    assert [c.value for c in at.code][-1] == sql
    rows = Db(sql).execute()
    assert list(rows.itertuples(index=False, name=None)) == [
        ("Vendas", 3),
        ("Estoque", 1),
        ("Vazio", 0),
    ]

    click(at, "clear_button")
    assert at.session_state["joins"] == [] and at.session_state["sql_gerado"] == ""
    assert at.selectbox(key="conexao_select").value is None


def opened_with(state):
    """The wizard opened on the system database with this state, and its text generated."""
    at = AppTest.from_file(str(APP), default_timeout=60)
    at.session_state["user_data"] = {"id": 3, "login": "dev", "type": "developer"}
    for key, value in {
        "conexao_select": "postgresql",
        "conexao_atual": "postgresql",
        "tabela_principal": "dashboard",
        "tabela_principal_select": "dashboard",
        "alias_principal": "d",
        **state,
    }.items():
        at.session_state[key] = value
    return click(run(at), "wizard_gerar")


def column(name, aggregate="Nenhuma", table="d"):
    return {"tabela": table, "coluna": name, "agregacao": aggregate, "alias": ""}


@pytest.mark.parametrize(
    "state, valid",
    [
        ({"colunas_selecionadas": [column("*", "COUNT")]}, True),
        ({"colunas_selecionadas": [column("*", "COUNT DISTINCT")]}, False),
        (
            {
                "joins": [
                    {"tipo": "LEFT", "tabela": "dashboard_widget", "alias": "w", "condicao": ""}
                ]
            },
            False,
        ),
        (
            {
                "joins": [
                    {
                        "tipo": "LEFT",
                        "tabela": "dashboard_widget",
                        "alias": "w",
                        "condicao": "w.x = d.id",
                    }
                ]
            },
            False,
        ),
        ({"condicoes_where": "d.name = 'it''s' -- comentário"}, True),
    ],
)
def test_the_wizard_check_agrees_with_the_database(dashboards, installation, state, valid):
    at = opened_with(state)
    sql = at.session_state["sql_gerado"]
    verdict, message = at.session_state["resultado_validacao"]
    assert verdict is valid, message
    with installation.connect() as connection:
        try:
            connection.execute(sql)
            ran = True
        except Exception:
            ran = False
    assert ran is valid


def test_the_wizard_offers_no_join_without_a_condition_and_only_counts_all_rows(dashboards):
    at = opened_with({})
    at.selectbox(key="wizard_join_tabela").set_value("dashboard_widget")
    at.text_input(key="wizard_join_alias").set_value("w")
    run(at)
    at.text_input(key="wizard_join_condicao_dashboard_widget_w").set_value(" ")
    run(at)
    assert at.button(key="wizard_join_add").disabled
    at.selectbox(key="wizard_coluna").set_value("*")
    run(at)
    (aggregate,) = [s for s in at.selectbox if s.label == "Agregação"]
    assert aggregate.options == ["Nenhuma", "COUNT"]
