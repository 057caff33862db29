"""The language-model tools as other modules and the chat see them."""

import inspect
import json

import pytest

from .conftest import open_editor


def test_the_generate_request_is_declared_text_to_text():
    import utils.pyx._widget_studio as studio

    signature = inspect.signature(studio.gerar_codigo_ollama)
    assert list(signature.parameters) == ["prompt"]
    assert signature.parameters["prompt"].annotation is str
    assert signature.return_annotation is str
    assert studio.gerar_codigo_ollama.__annotations__ == {"prompt": str, "return": str}


@pytest.mark.parametrize(
    "code",
    [
        {"label": '"A"'},
        {"label": '"Preço"', "help": '"linha 1\nlinha 2"'},
    ],
)
def test_the_chat_dialog_shows_the_widgets_frame_as_its_json_text(store, grid, monkeypatch, code):
    import utils.pyx._widget_studio as studio

    monkeypatch.setattr(studio, "ollama_integration", lambda *args, **kwargs: None)
    me = store.user("ana@x.com")
    dashboard = store.dashboard("Vendas")
    widget = store.widget(dashboard, "a", code=code)
    grid.chosen = [widget]
    at = open_editor(store.session_user(me), query={"id": str(dashboard)})
    [chat] = [b for b in at.button if b.help == "Chat com IA"]
    chat.click().run()
    assert not at.exception
    [shown] = [e for e in at.expander if e.label == "Json of Widget"]
    [body] = shown.json
    frame = at.session_state["widget"]
    assert json.loads(body.value) == json.loads(frame.to_json(date_format="iso"))
    assert json.loads(body.value)["id"] == {"0": widget}
