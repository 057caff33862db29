"""The SELECT text the wizard builds, its check and its suggestions; the module's frame."""

import inspect
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest
from utils.library import sqlcraft

APP = Path(__file__).resolve().parents[2] / "app"


def column(table, name, aggregate="Nenhuma", alias=""):
    return {"tabela": table, "coluna": name, "agregacao": aggregate, "alias": alias}


def test_a_join_with_aggregates_grouped_and_ordered():
    sql = sqlcraft.gerar_sql(
        "public.dashboard",
        "d",
        [
            column("d", "name"),
            column("w", "id", "COUNT", "Widgets"),
            column("w", "type", "COUNT DISTINCT"),
        ],
        [
            {
                "tipo": "LEFT",
                "tabela": "dashboard_widget",
                "alias": "w",
                "condicao": "w.dashboard_id = d.id",
            }
        ],
        "d.public",
        ["d.name"],
        [{"coluna": '"Widgets"', "direcao": "DESC"}],
    )
    assert sql == (
        'SELECT d.name, COUNT(w.id) AS "Widgets", COUNT(DISTINCT w.type)\n'
        "FROM public.dashboard AS d\n"
        "LEFT JOIN dashboard_widget AS w ON w.dashboard_id = d.id\n"
        "WHERE d.public\n"
        "GROUP BY d.name\n"
        'ORDER BY "Widgets" DESC;'
    )


@pytest.mark.parametrize(
    ("table", "columns", "expected"),
    [
        ("t", [], "SELECT *\nFROM t;"),
        ("Vendas Mês", [column("", "user")], 'SELECT "user"\nFROM "Vendas Mês";'),
        ("t", [column("t", "*", "COUNT")], "SELECT COUNT(*)\nFROM t;"),
        (
            "sales.Order",
            [column("sales.Order", "Total")],
            'SELECT sales."Order"."Total"\nFROM sales."Order";',
        ),
    ],
)
def test_names_are_quoted_where_they_need_it(table, columns, expected):
    assert sqlcraft.gerar_sql(table, "", columns, [], "", [], []) == expected


@pytest.mark.parametrize(
    ("sql", "valid", "finding"),
    [
        ("SELECT 1;", True, "SQL válido"),
        ("with x as (select 1) select * from x", True, "SQL válido"),
        ("", False, "O SQL está vazio"),
        ("delete from t", False, "O SQL deve começar com SELECT"),
        ("select (1", False, "Parênteses não balanceados"),
        ("select 'a", False, "Aspas simples sem fechamento"),
        ("select 1; select 2", False, "O SQL deve ter um só comando"),
        ("select ';(' from (select 1) t", True, "SQL válido"),
        # Comments, dollar quotes, E-strings and doubled quotes hide what is in them.
        ("select 1 -- it's fine", True, "SQL válido"),
        ("select 1 /* it's */", True, "SQL válido"),
        ("select /* a /* it's */ b */ 1", True, "SQL válido"),
        ("select $$it's$$", True, "SQL válido"),
        ("select $q$ (; $$ $q$", True, "SQL válido"),
        ("select E'\\''", True, "SQL válido"),
        ("select 'it''s'", True, "SQL válido"),
        ("-- cabeçalho\nselect 1; -- fim", True, "SQL válido"),
        ("(select 1) union (select 2)", True, "SQL válido"),
        ('select 1 as "a', False, "Aspas duplas sem fechamento"),
        ("select 1 /* it's", False, "Comentário sem fechamento"),
        ("select $q$ 1", False, "Texto entre cifrões sem fechamento"),
        ("select E'\\'", False, "Aspas simples sem fechamento"),
        ("select 1; /* */ select 2", False, "O SQL deve ter um só comando"),
        ("select 1 -- a note\r; select 2", False, "O SQL deve ter um só comando"),
        ("-- a note\rselect 1", True, "SQL válido"),
    ],
)
def test_validation(sql, valid, finding, installation):
    verdict, text = sqlcraft.validar_sql(sql)
    assert verdict is valid and finding in text.split("\n")
    if valid:  # what it calls valid runs on the database
        with installation.connect() as connection:
            connection.execute(sql)


def test_findings_come_one_per_line():
    assert sqlcraft.validar_sql("update t set a = ('x") == (
        False,
        "O SQL deve começar com SELECT\nAspas simples sem fechamento\nParênteses não balanceados",
    )


@pytest.mark.parametrize(
    ("kind", "aggregates"),
    [
        ("INTEGER", ["Nenhuma", "COUNT", "COUNT DISTINCT", "SUM", "AVG", "MIN", "MAX"]),
        ("NUMERIC(10, 2)", ["Nenhuma", "COUNT", "COUNT DISTINCT", "SUM", "AVG", "MIN", "MAX"]),
        ("TIMESTAMP WITHOUT TIME ZONE", ["Nenhuma", "COUNT", "COUNT DISTINCT", "MIN", "MAX"]),
        ("BOOLEAN", ["Nenhuma", "COUNT", "COUNT DISTINCT"]),
    ],
)
def test_aggregates_by_type(kind, aggregates):
    assert sqlcraft.sugerir_agregacoes_para_coluna("c", kind) == aggregates


def test_all_rows_are_only_counted():
    assert sqlcraft.sugerir_agregacoes_para_coluna("*", "") == ["Nenhuma", "COUNT"]


def test_join_suggestions():
    assert sqlcraft.sugerir_condicao_join("clientes", "c", "pedidos", "p") == "p.clientes_id = c.id"
    assert (
        sqlcraft.sugerir_condicao_join("pedidos", "p", "clientes", "")
        == "p.clientes_id = clientes.id"
    )
    # Tables it knows nothing of: the usual naming.
    assert (
        sqlcraft.sugerir_condicao_join("dashboard", "d", "dashboard_widget", "w")
        == "w.dashboard_id = d.id"
    )


def test_examples_need_no_database():
    assert sqlcraft.listar_tabelas({}) == ["clientes", "pedidos", "produtos", "itens_pedido"]
    assert sqlcraft.obter_colunas_tabela({}, "pedidos")[:2] == ["id", "clientes_id"]
    assert sqlcraft.obter_tipos_colunas("produtos")["preco"] == "NUMERIC"
    assert sqlcraft.obter_colunas_tabela({}, "elsewhere") == []


def test_the_example_configuration_holds_no_password(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    configuration = sqlcraft.carregar_conexoes()
    assert "password" not in str(configuration).lower()
    (tmp_path / ".streamlit").mkdir()
    (tmp_path / ".streamlit" / "secrets.toml").write_text('[connections.erp]\nurl = "sqlite://"\n')
    assert sqlcraft.carregar_conexoes() == {"connections": {"erp": {"url": "sqlite://"}}}


def test_the_module_binds_its_names_in_order():
    names = [n for n in vars(sqlcraft) if not n.startswith("__")]
    assert names == [
        "st", "pd", "toml", "os", "st_ace", "get_Param", "getTableMetadata",
        "Dict", "List", "Optional", "Tuple", "Any",
        "carregar_conexoes", "listar_tabelas", "obter_colunas_tabela", "obter_tipos_colunas",
        "sugerir_condicao_join", "sugerir_agregacoes_para_coluna", "validar_sql", "gerar_sql",
        "sql_wizard",
    ]  # fmt: skip


def test_annotations_are_texts():
    signature = inspect.signature(sqlcraft.gerar_sql)
    assert [(p.name, p.annotation) for p in signature.parameters.values()] == [
        ("tabela_principal", "str"),
        ("alias_principal", "str"),
        ("colunas_selecionadas", "List[Dict]"),
        ("joins", "List[Dict]"),
        ("condicoes_where", "str"),
        ("group_by", "List[str]"),
        ("order_by", "List[Dict]"),
    ]
    assert signature.return_annotation == "str"
    assert sqlcraft.listar_tabelas.__annotations__ == {"conexao": "Dict", "return": "List[str]"}
    assert inspect.signature(sqlcraft.validar_sql).return_annotation == "Tuple[bool, str]"


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (
            lambda: sqlcraft.listar_tabelas(None),
            "Argument 'conexao' has incorrect type (expected dict, got NoneType)",
        ),
        (
            lambda: sqlcraft.gerar_sql("a", "b", [], (), "", [], []),
            "Argument 'joins' has incorrect type (expected list, got tuple)",
        ),
        (
            lambda: sqlcraft.obter_colunas_tabela({}, type("Text", (str,), {})("t")),
            "Argument 'tabela' has incorrect type (expected str, got Text)",
        ),
    ],
)
def test_arguments_are_checked_before_the_body(call, message):
    with pytest.raises(TypeError) as refused:
        call()
    assert str(refused.value) == message


def test_arguments_by_name_and_by_count():
    assert sqlcraft.validar_sql(sql="select 1") == (True, "SQL válido")
    with pytest.raises(TypeError, match="listar_tabelas"):
        sqlcraft.listar_tabelas()


def import_with(prelude: str) -> subprocess.CompletedProcess:
    script = textwrap.dedent(prelude) + "\nimport utils.library.sqlcraft\n"
    return subprocess.run(
        [sys.executable, "-c", script], cwd=APP, capture_output=True, text=True, timeout=120
    )


def test_a_missing_name_fails_the_import():
    result = import_with(
        """
        import sys, types
        sys.modules["utils.library.param"] = types.ModuleType("utils.library.param")
        """
    )
    # The interpreter's own error is what the importer gets, not a wrapper around it.
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: cannot import name 'get_Param' from 'utils.library.param'")
    assert "initializing the extension" not in result.stderr


def test_a_missing_module_fails_the_import():
    result = import_with("import sys\nsys.modules['pandas'] = None\n")
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ModuleNotFoundError: import of pandas halted")
    assert "initializing the extension" not in result.stderr
