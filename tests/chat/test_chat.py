"""The language-model chat against a local service that speaks the three protocols."""

from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

PAGE = str(Path(__file__).with_name("apps") / "chat_page.py")
QUESTION = [{"role": "user", "content": "Quanto vendemos?"}]


@pytest.mark.parametrize(
    "name, path, model",
    [
        ("Ollama", "/api/generate", "analista"),
        ("Chat-GPT", "/v1/chat/completions", "gpt-teste"),
        ("Gemini", "/v1beta/models/gemini-teste:generateContent", None),
    ],
)
def test_each_provider_gets_the_prompt_the_context_and_the_question(
    provider, service, name, path, model
):
    from utils.library.chat import ask

    provider(name)
    assert ask(QUESTION, "Tabela vendas", origem="dashboard") == "Resposta do modelo"
    [(received, headers, body)] = service.requests
    assert received == path
    sent = str(body)
    assert "Você analisa dados." in sent and "Tabela vendas" in sent and "Quanto vendemos?" in sent
    if model:
        assert body["model"] == model
    if name == "Chat-GPT":
        assert headers["Authorization"] == "Bearer sk-teste"
        assert body["messages"][0]["role"] == "system"
    if name == "Gemini":
        assert headers["x-goog-api-key"] == "g-teste"
        assert body["contents"][-1] == {"role": "user", "parts": [{"text": "Quanto vendemos?"}]}


def test_the_editors_use_their_own_model_and_prompt(provider, service):
    from utils.library.chat import ask

    provider("Ollama")
    ask(QUESTION, "x = 1")
    body = service.requests[0][2]
    assert body["model"] == "coder" and body["system"].startswith("Você ajuda a programar.")


@pytest.mark.parametrize(
    "status, delay, message",
    [
        (503, 0, "Chat-GPT respondeu 503: modelo sobrecarregado"),
        (200, 2, "Chat-GPT: o serviço não respondeu a tempo"),
    ],
)
def test_a_failing_provider_is_an_error(provider, service, monkeypatch, status, delay, message):
    from utils.library import chat

    provider("Chat-GPT")
    monkeypatch.setattr(chat, "TIMEOUT", (1, 0.5))
    service.status, service.delay = status, delay
    with pytest.raises(chat.ChatError, match=message.replace("(", r"\(")):
        chat.ask(QUESTION)


def test_settings_that_name_no_usable_service(settings):
    from utils.library.chat import ChatError, ask

    settings(sys_IA_TO_USE="Gemini", sys_GEMINI_API_MODEL="m")
    with pytest.raises(ChatError, match="Gemini: a chave de API não está configurada"):
        ask(QUESTION)
    settings(sys_IA_TO_USE="ollama")
    with pytest.raises(ChatError, match="Serviço de IA desconhecido: ollama"):
        ask(QUESTION)


def test_an_unreachable_service(settings, unused_port):
    from utils.library.chat import ChatError, ask

    settings(sys_IA_TO_USE="Ollama", sys_ollama_host=f"http://127.0.0.1:{unused_port}/api/generate")
    settings(sys_ollama_model="m")
    with pytest.raises(ChatError, match="Ollama: serviço inacessível"):
        ask(QUESTION)


def chat_page(**state) -> AppTest:
    at = AppTest.from_file(PAGE, default_timeout=30)
    for key, value in state.items():
        at.session_state[key] = value
    return at.run()


def test_the_chat_sends_the_context_never_the_names_and_never_runs_the_answer(
    provider, service, tmp_path
):
    provider("Ollama")
    marker = tmp_path / "executado"
    service.answer = f"```python\nopen({str(marker)!r}, 'w').write('x')\n```"
    at = chat_page(contexto="Tabela vendas: id, valor")
    at.chat_input[0].set_value("Resuma as vendas").run()
    assert not at.exception and not at.error
    [(_, _, body)] = service.requests
    assert "Tabela vendas: id, valor" in body["system"] and body["prompt"] == "Resuma as vendas"
    assert "valor-secreto" not in str(body)
    assert not marker.exists()
    assert [m.value for m in at.markdown][-1] == service.answer
    # The conversation goes on with what was said before.
    service.answer = "Segunda resposta"
    at.chat_input[0].set_value("E no mês passado?").run()
    assert "Usuário: Resuma as vendas" in service.requests[1][2]["prompt"]


def test_the_chat_shows_a_providers_failure(provider, service):
    provider("Gemini")
    service.status = 500
    at = chat_page()
    at.chat_input[0].set_value("Oi").run()
    assert [e.value for e in at.error] == [
        "Falha ao consultar a IA: Gemini respondeu 500: modelo sobrecarregado"
    ]
    assert at.session_state["teste_ia_chat"] == []


@pytest.mark.parametrize(
    "user, listed, validate, answered",
    [
        (None, "", True, False),
        ({"id": 5}, "1, x, 5", True, True),
        ({"id": 5}, "1", True, False),
        (None, "", False, True),
    ],
)
def test_ia_run_checks_the_users_when_told(
    provider, service, settings, user, listed, validate, answered
):
    provider("Chat-GPT")
    settings(sys_users_ia=listed)
    state = {"pergunta": "Resuma", "validar": validate}
    if user:
        state |= {"role": "ana", "user_data": user}
    at = chat_page(**state)
    assert (at.session_state["resposta"] == "Resposta do modelo") is answered
    assert bool(service.requests) is answered
    if not answered:
        assert [w.value for w in at.warning] == ["Você não tem permissão para usar a IA."]
