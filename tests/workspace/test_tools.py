"""The helper panel, the language-model tools, the running of code, and the kind icons."""

import base64
import io
import json
import threading
from http.server import BaseHTTPRequestHandler, HTTPServer

import pytest
from PIL import Image
from streamlit.testing.v1 import AppTest

from .conftest import open_editor, texts


def test_the_helper_panel(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas", group="G")
    tabs = store.widget(dashboard, "abas", "tabs", code={"tabs": '["A", "B"]', "spec": "x"})
    store.widget(
        dashboard, "f", "def", code={"args": "a"}, masterwidget="abas", masterwidgetindex=2
    )
    store.widget(dashboard, "#fora", "text_input")
    store.widget(dashboard, "r", "call_report", code={"name": '"Vendas"'})
    store.insert(
        "dashboard_widget",
        dashboard_id=dashboard,
        name="quebrado",
        type="text",
        sequence=9,
        widgetcode="{",
    )
    grid.chosen = [tabs]
    at = open_editor(
        store.session_user(me),
        query={"id": str(dashboard)},
        form_widget_exibir_barra_lateral=True,
        help_of_widget="Docs of the kind",
    )
    assert not at.exception
    assert at.color_picker(key="cor_form").label == "Selecione uma cor"
    labels = [e.label for e in at.expander]
    for section in ("Help", "Widgets", "DB Tables", "Dashboards", "Reports", "Tasks", "Wizards"):
        assert f":material/folder_open: {section}" in labels
    [widgets] = [d.value for d in at.dataframe if "master" in d.value.columns]
    widgets = widgets.astype(object).where(widgets.notna(), None)
    assert widgets.to_dict("records") == [
        {"widget": "abas", "type": "tabs", "spec": '["A", "B"]', "master": None},
        {"widget": "f", "type": "def", "spec": "a", "master": "abas[2]"},
        {"widget": "r", "type": "call_report", "spec": '"Vendas"', "master": None},
        {"widget": "quebrado", "type": "text", "spec": "", "master": None},
    ]
    [connection] = [s for s in at.selectbox if s.key == "conexao"]
    assert connection.value == "postgresql"
    [tables] = [s for s in at.selectbox if s.key == "tabelas"]
    assert "dashboard_widget" in tables.options and tables.value is None
    tables.set_value("dashboard").run()
    [columns] = [d.value for d in at.dataframe if "comment" in d.value.columns]
    assert "publicid" in list(columns["name"])
    snippets = [c.value for c in at.code]
    assert "get_Param(name,defaultvalue=None)" in snippets
    assert any(s.startswith("/*custom_cell_renderer_code*/") for s in snippets)
    assert any(s.startswith("st.session_state.user_data[dict_keys([") for s in snippets)
    assert snippets[-1].startswith("#Gráfico de barras vega_lite")


def test_no_helper_panel_without_a_selection_or_with_it_switched_off(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    grid.chosen = []
    at = open_editor(
        store.session_user(me), query={"id": str(dashboard)}, form_widget_exibir_barra_lateral=True
    )
    assert [c for c in at.color_picker] == []
    store.widget(dashboard, "a")
    at.session_state["force_refresh_widget"] = True
    at.session_state["form_widget_exibir_barra_lateral"] = False
    grid.chosen = None
    at.run()
    assert [c for c in at.color_picker] == []


class Endpoint:
    """A language-model endpoint that answers as told and keeps what it was sent."""

    def __init__(self):
        self.status, self.body, self.received = 200, b"{}", []
        endpoint = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers["Content-Length"])
                endpoint.received.append(json.loads(self.rfile.read(length)))
                self.send_response(endpoint.status)
                self.end_headers()
                self.wfile.write(endpoint.body)

            def log_message(self, *args):
                pass

        self.server = HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}/api/generate"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


@pytest.fixture
def endpoint(store):
    served = Endpoint()
    yield served
    served.server.shutdown()


def set_param(store, key, value):
    store.rows(
        "insert into param (key, value) values (%s, %s) on conflict (key) do update set value = excluded.value",
        (key, value),
    )


@pytest.mark.parametrize(
    "status, body, answer",
    [
        (200, b'{"response": "oi"}', "oi"),
        (200, b"{}", ""),
        (200, b'{"response": null}', None),
        (404, b"not found", "Erro 404: not found"),
        (500, b"boom", "Erro 500: boom"),
    ],
)
def test_the_generate_request(store, endpoint, status, body, answer):
    from utils.pyx._widget_studio import gerar_codigo_ollama

    assert gerar_codigo_ollama("olá") is None  # no endpoint set: nothing is sent
    assert endpoint.received == []
    set_param(store, "sys_ollama_host", endpoint.url)
    set_param(store, "sys_ollama_model", "modelo")
    endpoint.status, endpoint.body = status, body
    assert gerar_codigo_ollama("olá") == answer
    assert endpoint.received == [{"model": "modelo", "prompt": "olá", "stream": False}]


def test_the_generate_request_refuses_what_is_not_a_text(store, endpoint):
    from utils.pyx._widget_studio import gerar_codigo_ollama

    set_param(store, "sys_ollama_host", endpoint.url)
    with pytest.raises(TypeError, match="prompt"):
        gerar_codigo_ollama(None)
    endpoint.body = b'{"response": 5}'
    with pytest.raises(TypeError):
        gerar_codigo_ollama("x")
    assert len(endpoint.received) == 1


def run_script(code):
    def app(code):
        import utils.pyx._widget_studio as studio

        studio.runScript(code)

    return AppTest.from_function(app, args=(code,), default_timeout=30).run()


def test_run_script_defines_in_the_module():
    import utils.pyx._widget_studio as studio

    at = run_script("def made_by_a_script():\n    return 42")
    assert not at.exception
    assert studio.made_by_a_script() == 42
    del studio.made_by_a_script
    at = run_script("1 / 0")
    assert "division by zero" in at.exception[0].message


def test_the_icon_table():
    from utils.pyx._widget_studio import iconstype

    assert (
        len(iconstype) == 55 and list(iconstype)[0] == "button" and list(iconstype)[-1] == "others"
    )
    same = [
        ("metric", "st_metric"),
        ("selectbox", "multiselect"),
        ("dataframe", "AgGrid", "data_editor"),
        ("container", "empty"),
        ("python", "code"),
        ("dynamicdata", "sql", "DbModel", "Db", "DbInsert", "DbUpdate", "DbDelete"),
        ("text", "title", "subheader"),
        ("call_dash", "import_dash"),
    ]
    for group in same:
        assert len({iconstype[kind] for kind in group}) == 1
    assert len(set(iconstype.values())) == 40
    assert json.loads(json.dumps(iconstype)) == iconstype
    for kind, html in iconstype.items():
        if kind in ("text", "title", "subheader"):
            assert html.startswith('<img src="data:image/png;base64,') and html.endswith(
                '" alt="abc">'
            )
            data = html.split('"')[1]
        else:
            assert html.startswith('<img alt="" src="data:image/png;base64,') and html.endswith(
                '" />'
            )
            data = html.split('"')[3]
        image = Image.open(io.BytesIO(base64.b64decode(data.split(",", 1)[1])))
        assert (image.format, image.size, image.mode) == ("PNG", (24, 24), "RGBA")


def test_the_task_page_takes_the_chat_from_here():
    from utils.library.chat import ollama_integration
    from utils.pyx._widget_studio import ollama_integration as passed_on

    assert passed_on is ollama_integration


def test_the_chat_button_shows_while_the_form_holds_a_widget(store, grid):
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    store.widget(dashboard, "a")
    grid.chosen = []
    at = open_editor(store.session_user(me), query={"id": str(dashboard)})
    assert [b for b in at.button if b.help == "Chat com IA"] == []
    assert texts(at.warning) == []


def test_the_chat_dialog_gets_the_widget_in_the_form(store, grid, monkeypatch):
    import utils.pyx._widget_studio as studio

    calls = []
    monkeypatch.setattr(
        studio, "ollama_integration", lambda *args, **kwargs: calls.append((args, kwargs))
    )
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    widget = store.widget(dashboard, "a", code={"label": '"A"'})
    grid.chosen = [widget]
    at = open_editor(store.session_user(me), query={"id": str(dashboard)})
    [chat] = [b for b in at.button if b.help == "Chat com IA"]
    chat.click().run()
    assert not at.exception
    [(args, kwargs)] = calls
    assert args[0] == f"p_iafromeditor_{widget}" and args[2] is True
    assert (
        f"'id': {{0: {widget}}}" in args[1] and "'widgetcode': {0: " in args[1]
    )  # the row, by column
    assert kwargs["exec_globals"]["idd"] == widget
    assert "idd" not in vars(studio)
    assert "Json of Widget" in [e.label for e in at.expander]
