"""Generated dashboards run: a table of widgets of every kind the core writes is generated,
compiled and run in the real framework (AppTest) against the real database, both afresh and
from the stored form that publishing writes."""

from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

W = dict
PAGE = str(Path(__file__).with_name("dashboard_page.py"))

VENDAS = (
    "select id, loja as label, valor, dia from qorva_test_vendas\n"
    "where loja = :loja and valor > :SESSION.minimo and dia >= :myparameters[desde] -- :comentario\n"
    "and to_char(dia, 'HH24:MI') = '00:00' order by id"
)

WIDGETS = [
    W(
        name="prep",
        type="python",
        widgetcode={"code": "loja = 'Centro'\nst.session_state.minimo = 10\nacumulado = []"},
    ),
    W(
        name="vendas",
        type="sql",
        widgetcode={
            "pdatabase": "postgresql",
            "sql": VENDAS,
            "session_state": "True",
            "return_first_row": "True",
            "convert_dtypes": "false",
            "style_x": "return ['' for v in col]",
            "filetoscreen": "True",
        },
    ),
    W(
        name="lojas",
        type="dynamicdata",
        widgetcode={
            "table": "qorva_test_vendas",
            "fields": "",
            "conditions": "",
            "orderby": "{'id': 'asc'}",
        },
    ),
    W(name="soma", type="def", widgetcode={"args": "a", "kwargs": "b=1", "code": "return a + b"}),
    W(name="resultado", type="call_def", widgetcode={"name": "soma", "params": "a=2"}),
    W(
        name="laco",
        type="for",
        widgetcode={"var": "x", "iterable": "[1, 2, 3]", "after": "acumulado.append(x)"},
    ),
    W(name="dentro", type="python", indent=4, widgetcode={"code": "acumulado.append(x * 10)"}),
    W(name="conexao", type="Db", widgetcode={"pdatabase": "'postgresql'"}),
    W(
        name="contagem",
        type="sql",
        widgetcode={
            "db": "conexao",
            "pdatabase": "postgresql",
            "sql": "select count(*) as n from qorva_test_vendas where dia >= :inicio::date",
            "params": "{'inicio': '2020-01-01'}",
            "ttl": "60",
        },
    ),
    W(
        name="grava",
        type="DbInsert",
        widgetcode={
            "pdatabase": "'postgresql'",
            "table": "qorva_test_log",
            "fields": "fts_vendas",
            "returning": "'id'",
        },
    ),
    W(
        name="altera",
        type="DbUpdate",
        widgetcode={
            "pdatabase": "postgresql",
            "table": "qorva_test_log",
            "fields": "{'label': 'Atualizado'}",
            "filter": "{'id': 1}",
        },
    ),
    W(
        name="modelo",
        type="DbModel",
        widgetcode={
            "action": "'INSERT'",
            "pdatabase": "'postgresql'",
            "table": "'qorva_test_log'",
            "fields": "{'id': 99, 'label': 'x'}",
            "filter": "",
            "other_params": "",
            "stoponerror": "True",
        },
    ),
    W(
        name="apaga",
        type="DbDelete",
        widgetcode={
            "pdatabase": "postgresql",
            "table": "qorva_test_log",
            "filter": "{'id': 99}",
            "returning": None,
        },
    ),
    W(name="tarefa", type="call_task", widgetcode={"name": "fecha_mes", "params": "{'mes': 1}"}),
    W(name="relatorio", type="call_report", widgetcode={"name": "vendas", "params": "{'a': 1}"}),
    W(name="troca", type="call_dash", widgetcode={"name": "'outro'", "params": ""}),
    W(
        name="ia",
        type="IA_run",
        widgetcode={"prompt": "'Resuma'", "validate_user": "False", "globals": "{'x': 1}"},
    ),
    W(
        name="embutido",
        type="import_dash",
        widgetcode={"name": "'outro'", "params": "{'p': 1}", "key": "", "fragment": "true"},
    ),
    W(
        name="herdado",
        type="inherit",
        widgetcode={"publicid": "base", "name": "h1", "addchild": "true"},
    ),
    W(name="cols", type="columns", widgetcode={"spec": "2"}),
    W(
        name="escolha",
        type="selectbox",
        masterwidget="cols",
        masterwidgetindex=0,
        widgetcode={"label": '"Loja"', "options": "DF:lojas", "format_func": "_DF_", "key": ""},
    ),
    W(
        name="quando",
        type="date_input",
        masterwidget="cols",
        masterwidgetindex=1,
        widgetcode={"label": '"Dia"', "value": "DATE:2024-01-01,2024-01-31", "format": ""},
    ),
    W(name="abas", type="tabs", widgetcode={"tabs": "['Um', 'Dois']"}),
    W(
        name="nome",
        type="text_input",
        masterwidget="abas",
        masterwidgetindex=0,
        widgetcode={
            "label": '"Nome"',
            "value": '"Ana"',
            "on_change": "",
            "after": "st.session_state.nome_visto = nome",
        },
    ),
    W(
        name="gravar",
        type="button",
        masterwidget="abas",
        masterwidgetindex=1,
        widgetcode={
            "label": '"Gravar"',
            "on_click": "def",
            "args": "",
            "kwargs": "",
            "after": "st.session_state.clicado = st.session_state.get('clicado', 0) + 1",
            "key": "",
        },
    ),
    W(name="mais", type="expander", widgetcode={"label": '"Mais"'}),
    W(
        name="baixar",
        type="download_button",
        masterwidget="mais",
        widgetcode={
            "label": '"Excel"',
            "data": "df_to_xls(vendas)",
            "file_name": '"vendas.xlsx"',
            "mime": "xlsx",
        },
    ),
    W(
        name="cartao",
        type="st_metric",
        masterwidget="sidebar",
        widgetcode={
            "label": '"Total"',
            "value": "str(len(vendas))",
            "bgcolor": '"#eee"',
            "delta": '"+1"',
            "deltacolor": '"-"',
            "key": '"k1"',
        },
    ),
    W(name="m", type="metric", widgetcode={"label": '"Soma"', "value": "resultado"}),
    W(
        name="lido",
        type="get_Param",
        widgetcode={"name": "'qorva_test_param'", "defaultvalue": "'padrão'"},
    ),
    W(
        name="escrito",
        type="set_Param",
        widgetcode={"name": "'qorva_test_param'", "value": "'gravado'"},
    ),
    W(name="cpf_ok", type="validade_cpf", widgetcode={"cpf": "'529.982.247-25'"}),
    W(
        name="dialogo",
        type="openDialogDash",
        masterwidget="mais",
        widgetcode={"pDashID": "'outro'", "myparameters": "{'a': 1}"},
    ),
    W(name="grafico", type="GoogleChart", widgetcode={"gglecharttype": "'bar'", "data": "lojas"}),
    W(
        name="frag",
        type="button",
        widgetcode={"label": '"Fragmento"', "fragment": "True", "key": ""},
    ),
    W(
        name="busca",
        type="st_searchbox",
        widgetcode={
            "search_function": "return [t for t in ['a', 'b'] if searchterm in t]",
            "label": '"Busca"',
            "key": '"busca"',
        },
    ),
    W(name="editor", type="st_ace", widgetcode={"value": '"x = 1"', "key": '"ace"'}),
    W(name="texto", type="st_quill", widgetcode={"value": '"Oi"', "key": '"quill"'}),
    W(name="aviso", type="qorva_notify", widgetcode={"message": '"Olá"', "kind": '"success"'}),
    W(name="tela", type="screentofile", widgetcode={"data": "{'a': 1}"}),
    W(name="planilha", type="df_to_xls", widgetcode={"df": "vendas"}),
    W(name="na_tela", type="filetoscreen", widgetcode={"df": "pd.DataFrame({'campo_x': [5]})"}),
    W(name="cnpj_ok", type="validate_cnpj", widgetcode={"cnpj": "'11.222.333/0001-81'"}),
    W(name="doc_ok", type="validar_documento", widgetcode={"documento": "'52998224725'"}),
]

REPORT = [
    "resultado",
    "acumulado",
    "herdado_valor",
    "lido",
    "cpf_ok",
    "escolha",
    "quando",
    "row_vendas",
    "contagem",
    "grava",
    "tela",
    "cnpj_ok",
    "doc_ok",
    "vendas_query_param",
]


@pytest.fixture
def tables(installation):
    with installation.connect() as c:
        c.execute(
            "create table qorva_test_vendas (id integer primary key, loja varchar, valor numeric, dia date)"
        )
        c.execute(
            "insert into qorva_test_vendas values (1, 'Centro', 120.5, '2024-01-02'), "
            "(2, 'Centro', 5, '2024-01-03'), (3, 'Norte', 50, '2024-01-04'), (4, 'Centro', 30, '2023-12-01')"
        )
        c.execute(
            "create table qorva_test_log (id integer, label varchar, valor numeric, dia date)"
        )
        c.execute("delete from param where key = 'qorva_test_param'")
    yield
    with installation.connect() as c:
        c.execute("drop table qorva_test_vendas, qorva_test_log")
        c.execute("delete from param where key = 'qorva_test_param'")


@pytest.fixture
def dashboard(dashboards, tables):
    dashboards.create(
        [W(name="h1", type="python", widgetcode={"code": "herdado_valor = 7"})], publicid="base"
    )
    return dashboards.create(WIDGETS, publicid="tudo")


def page(dashid, stored=False):
    app = AppTest.from_file(PAGE, default_timeout=60)
    app.session_state["user_data"] = {
        "id": 1,
        "type": "developer",
        "login": "dev",
        "fullname": "Dev",
    }
    app.session_state["myparameters"] = {"desde": "2024-01-01"}
    app.session_state["first_load"] = True
    app.session_state["dashid"] = dashid
    app.session_state["stored"] = stored
    app.session_state["report"] = REPORT
    return app


@pytest.mark.parametrize("stored", [False, True], ids=["fresh", "stored"])
def test_every_kind_runs(codegen, generate, dashboards, dashboard, stored):
    if stored:
        codegen.saveDashboardCode(dashboard, generate(dashboard))
    app = page(dashboard, stored).run()
    assert not app.exception, [e.message for e in app.exception]
    seen = app.session_state["seen"]

    # data sources: binds from a variable, the session and the parameters; comments and
    # strings hold none; the cache; the first row; columns for the viewer; file-to-screen
    assert seen["vendas_query_param"] == (
        "{'loja': 'Centro', 'SESSION_minimo': 10, 'myparameters_desde_': '2024-01-01'}"
    )
    assert seen["row_vendas"].split("\n")[1].split()[:3] == ["0", "1", "Centro"]
    assert len(app.session_state["sst_vendas"]) == 1
    listed = app.session_state["columns_def"]
    own = {"@dashboard": "tudo", "@scope": ""}
    assert {"vendas": ["id", "label", "valor", "dia"], **own} in listed
    assert {"lojas": ["id", "loja", "valor", "dia"], **own} in listed
    assert app.session_state["fts_vendas"] == ["id", "label", "valor", "dia"]
    assert "4" in seen["contagem"]
    # code, loops, functions, inherited widgets
    assert seen["resultado"] == "3"
    assert seen["acumulado"] == "[1, 10, 2, 20, 3, 30]"
    assert seen["herdado_valor"] == "7"
    # database writes: insert from the screen, update, model insert, delete
    log = dashboards.rows("select id, label from qorva_test_log order by id")
    assert log == [(1, "Atualizado")]
    # the neighbours' calls
    calls = app.session_state["outside_calls"]
    assert ["run_qorva_task", ["fecha_mes"], {"mes": "1"}] in calls
    assert ["viewReport", ["vendas", "{'a': 1}"], {}] in calls
    assert ["openDash", ["outro"], {}] in calls
    assert ["IA_run", ["Resuma", "False", "{'x': 1}"], {}] in calls
    assert ["importDash", ["outro", "{'p': 1}"], {"_key": "outro", "_fragment": "True"}] in calls
    assert ["openDialogDash", [], {"pDashID": "outro", "myparameters": "{'a': 1}"}] in calls
    assert [c[0] for c in calls].count("GoogleChart") == 1
    # controls
    assert app.selectbox(key="escolha").value == 1
    assert app.selectbox(key="escolha").options == ["Centro", "Centro", "Norte", "Centro"]
    assert seen["quando"] == "(datetime.date(2024, 1, 1), datetime.date(2024, 1, 31))"
    assert app.text_input[0].value == "Ana" and app.session_state["nome_visto"] == "Ana"
    assert app.metric[0].value == "3"
    assert any("responsive-control-k1" in m.body for m in app.sidebar.markdown)
    assert seen["lido"] == "'padrão'" and seen["cpf_ok"] == "True"
    assert seen["cnpj_ok"] == "True" and seen["doc_ok"] == "True"
    assert seen["tela"] == "{'a': 1}"
    assert app.session_state["campo_x"] == 5
    assert dashboards.rows("select value from param where key = 'qorva_test_param'") == [
        ("gravado",)
    ]


def test_the_source_shown_with_markers_compiles(generate, dashboard):
    compile(generate(dashboard, onlyToShow=True), "<string>", "exec")


def test_callback_and_fragment_run_on_click(dashboards, dashboard):
    app = page(dashboard).run()
    app.button(key="gravar").click().run()
    assert not app.exception, [e.message for e in app.exception]
    assert app.session_state["clicado"] == 1
    app.button(key="frag").click().run()
    assert not app.exception
    assert app.button(key="frag").value
    assert app.session_state["clicado"] == 1
    # a write widget runs again on every run of the page; the fragment's click reran the
    # fragment alone
    assert dashboards.rows("select id, label from qorva_test_log") == [(1, "Atualizado")] * 2
