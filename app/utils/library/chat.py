"""The language-model chat of dashboards and editors, and `IA_run` for dashboards.

The provider is the setting sys_IA_TO_USE: "Ollama" (the generate endpoint in sys_ollama_host,
with the model sys_ollama_model_dashboard for dashboards and sys_ollama_model elsewhere),
"Chat-GPT" (sys_OPENAI_API_KEY, sys_OPENAI_API_MODEL) or "Gemini" (sys_GEMINI_API_KEY,
sys_GEMINI_API_MODEL). Without that setting, the first service that is configured, in that
order. A conversation opens with the initial prompt of its origin (sys_ollama_model_dashboard_prompt
for dashboards, sys_ollama_model_prompt otherwise) and the context text the caller gives.

Only those texts and the conversation go out: the names a caller hands over (`exec_globals`,
`globals`) are never sent, and an answer is shown, never run.
"""

from dataclasses import dataclass

import requests
import streamlit as st

from utils.library.model_keys import model_key
from utils.library.param import get_Param

__all__ = ["ollama_integration", "IA_run", "ask", "ChatError", "chat_allowed"]

OPENAI_URL = "https://api.openai.com/v1/chat/completions"
GEMINI_URL = "https://generativelanguage.googleapis.com/v1beta/models"
# Seconds to connect, and to wait for the answer: models take their time, but not forever.
TIMEOUT = (10, 180)
SHOWN_ERROR = 300  # characters of a provider's error message that are shown


class ChatError(RuntimeError):
    """The provider could not be asked, or gave no usable answer."""


@dataclass(frozen=True)
class Provider:
    name: str
    model: str
    address: str = ""
    key: str = ""


def _setting(name: str) -> str:
    value = get_Param(name, "")
    return "" if value is None else str(value).strip()


def provider(origem=None) -> Provider:
    """The provider the settings choose, with the model for this origin."""
    chosen = _setting("sys_IA_TO_USE")
    if not chosen:
        if _setting("sys_ollama_host"):
            chosen = "Ollama"
        elif model_key("sys_OPENAI_API_KEY"):
            chosen = "Chat-GPT"
        elif model_key("sys_GEMINI_API_KEY"):
            chosen = "Gemini"
        else:
            raise ChatError("Nenhum serviço de IA configurado")
    if chosen == "Ollama":
        address = _setting("sys_ollama_host")
        model = "sys_ollama_model_dashboard" if origem == "dashboard" else "sys_ollama_model"
        found = Provider("Ollama", _setting(model), address=address)
        if not address:
            raise ChatError("Ollama: o endereço do serviço (sys_ollama_host) não está configurado")
    elif chosen == "Chat-GPT":
        found = Provider(
            "Chat-GPT", _setting("sys_OPENAI_API_MODEL"), key=model_key("sys_OPENAI_API_KEY")
        )
    elif chosen == "Gemini":
        found = Provider(
            "Gemini", _setting("sys_GEMINI_API_MODEL"), key=model_key("sys_GEMINI_API_KEY")
        )
    else:
        raise ChatError(f"Serviço de IA desconhecido: {chosen}")
    if found.name != "Ollama" and not found.key:
        raise ChatError(f"{found.name}: a chave de API não está configurada")
    if not found.model:
        raise ChatError(f"{found.name}: o modelo não está configurado")
    return found


def opening(code, origem=None) -> str:
    """The first, system text of a conversation: the origin's prompt and the context."""
    prompt_key = (
        "sys_ollama_model_dashboard_prompt" if origem == "dashboard" else "sys_ollama_model_prompt"
    )
    parts = [_setting(prompt_key), "" if code is None else str(code).strip()]
    return "\n\n".join(part for part in parts if part)


def _post(service: Provider, url: str, body: dict, headers: dict) -> dict:
    try:
        answer = requests.post(url, json=body, headers=headers, timeout=TIMEOUT)
    except requests.Timeout:
        raise ChatError(f"{service.name}: o serviço não respondeu a tempo") from None
    except requests.RequestException as error:
        raise ChatError(f"{service.name}: serviço inacessível ({type(error).__name__})") from None
    try:
        data = answer.json()
    except ValueError:
        data = None
    if answer.status_code >= 400:
        detail = data.get("error") if isinstance(data, dict) else None
        if isinstance(detail, dict):
            detail = detail.get("message")
        detail = str(detail or answer.reason or "")[:SHOWN_ERROR]
        raise ChatError(f"{service.name} respondeu {answer.status_code}: {detail}")
    if not isinstance(data, dict):
        raise ChatError(f"{service.name}: resposta que não é JSON")
    return data


def _ollama(service: Provider, system: str, messages: list) -> str:
    turns = [
        ("Usuário: " if m["role"] == "user" else "Assistente: ") + m["content"]
        for m in messages[:-1]
    ]
    prompt = "\n\n".join([*turns, messages[-1]["content"]])
    body = {"model": service.model, "prompt": prompt, "stream": False}
    if system:
        body["system"] = system
    data = _post(service, service.address, body, {})
    if not isinstance(data.get("response"), str):
        raise ChatError("Ollama: resposta sem o campo response")
    return data["response"]


def _openai(service: Provider, system: str, messages: list) -> str:
    sent = ([{"role": "system", "content": system}] if system else []) + messages
    data = _post(
        service,
        OPENAI_URL,
        {"model": service.model, "messages": sent},
        {"Authorization": f"Bearer {service.key}"},
    )
    try:
        return str(data["choices"][0]["message"]["content"])
    except (KeyError, IndexError, TypeError):
        raise ChatError("Chat-GPT: resposta sem choices[0].message.content") from None


def _gemini(service: Provider, system: str, messages: list) -> str:
    body = {
        "contents": [
            {"role": "user" if m["role"] == "user" else "model", "parts": [{"text": m["content"]}]}
            for m in messages
        ]
    }
    if system:
        body["systemInstruction"] = {"parts": [{"text": system}]}
    url = f"{GEMINI_URL}/{requests.utils.quote(service.model, safe='')}:generateContent"
    data = _post(service, url, body, {"x-goog-api-key": service.key})
    try:
        parts = data["candidates"][0]["content"]["parts"]
        return "".join(str(part.get("text", "")) for part in parts)
    except (KeyError, IndexError, TypeError, AttributeError):
        raise ChatError("Gemini: resposta sem candidates[0].content.parts") from None


_ASK = {"Ollama": _ollama, "Chat-GPT": _openai, "Gemini": _gemini}


def ask(messages: list, code=None, origem=None) -> str:
    """The provider's answer to a conversation: [{"role": "user"|"assistant", "content": ...}],
    opened by the origin's prompt and the context text `code`."""
    if not messages or messages[-1].get("role") != "user":
        raise ChatError("A conversa deve terminar com uma pergunta")
    service = provider(origem)
    return _ASK[service.name](service, opening(code, origem), messages)


def chat_allowed() -> bool:
    """Whether the session user is among the users of sys_users_ia (no login: never)."""
    user = st.session_state.get("user_data") or {}
    if "role" not in st.session_state or user.get("id") is None:
        return False
    allowed = set()
    for piece in _setting("sys_users_ia").split(","):
        try:
            allowed.add(int(piece.strip()))
        except ValueError:
            continue
    try:
        return int(user["id"]) in allowed
    except (TypeError, ValueError):
        return False


def _forget(key: str) -> None:
    st.session_state[key] = []


def ollama_integration(key, code, expanded=False, origem=None, exec_globals=None):
    """Draws a chat with the configured language model at this place of the page.

    Parameters
    ----------
    key : str
        Tells this conversation from others; it is kept in the session under it.
    code : str
        The context text the model is given with the origin's initial prompt.
    expanded : bool
        Whether the chat starts open.
    origem : str
        "dashboard" for a dashboard's chat (its model and prompt); anything else: the editors'.
    exec_globals : dict
        Accepted for the callers that have names at hand; nothing of it is sent or run.
    """
    history_key = f"{key}_ia_chat"
    history = st.session_state.setdefault(history_key, [])
    with st.expander(":material/network_intel_node: Chat com IA", expanded=bool(expanded)):
        for message in history:
            with st.chat_message(message["role"]):
                st.markdown(message["content"])
        question = st.chat_input("Pergunte à IA", key=f"{key}_ia_question")
        if question:
            history.append({"role": "user", "content": question})
            with st.chat_message("user"):
                st.markdown(question)
            with st.chat_message("assistant"):
                try:
                    with st.spinner("Consultando a IA..."):
                        answer = ask(history, code, origem)
                except ChatError as error:
                    history.pop()
                    st.error(f"Falha ao consultar a IA: {error}")
                    return None
                st.markdown(answer)
            history.append({"role": "assistant", "content": answer})
        if history:
            st.button(
                ":material/delete_sweep: Limpar conversa",
                key=f"{key}_ia_forget",
                on_click=_forget,
                args=(history_key,),
            )
    return None


def IA_run(prompt, validate_user=True, globals=None):
    """Asks the configured language model one question and shows its answer here.

    Parameters
    ----------
    prompt : str
        The question.
    validate_user : bool
        True: only the users of sys_users_ia may ask.
    globals : dict
        Accepted for older dashboards; nothing of it is sent, and the answer is never run.

    Returns
    -------
    str or None
        The answer, or None when it could not be had (the reason is shown).
    """
    if validate_user and not chat_allowed():
        st.warning("Você não tem permissão para usar a IA.")
        return None
    text = "" if prompt is None else str(prompt).strip()
    if not text:
        return None
    try:
        with st.spinner("Consultando a IA..."):
            answer = ask([{"role": "user", "content": text}], origem="dashboard")
    except ChatError as error:
        st.error(f"Falha ao consultar a IA: {error}")
        return None
    st.markdown(answer)
    return answer
