"""A local HTTP server that speaks the three protocols of the language-model chat: Ollama's
generate endpoint, OpenAI's chat completions and Gemini's generateContent.

`service.answer` is what it answers, `service.status` the HTTP status (an error body goes with
any status from 400), `service.delay` seconds it waits first; `service.requests` holds what it
received: (path, headers, JSON body). `settings(...)` stores chat settings, removed afterwards.
"""

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest
from harness import params


class Service:
    def __init__(self):
        self.answer = "Resposta do modelo"
        self.status = 200
        self.delay = 0.0
        self.requests: list[tuple[str, dict, dict]] = []

    def reply(self, path: str) -> dict:
        if self.status >= 400:
            return {"error": {"message": "modelo sobrecarregado"}}
        if path.endswith("/api/generate"):
            return {"model": "m", "response": self.answer, "done": True}
        if path.endswith("/chat/completions"):
            return {"choices": [{"message": {"role": "assistant", "content": self.answer}}]}
        if path.endswith(":generateContent"):
            return {
                "candidates": [{"content": {"role": "model", "parts": [{"text": self.answer}]}}]
            }
        return {"error": "unknown path"}


@pytest.fixture
def service():
    state = Service()

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", 0))
            body = json.loads(self.rfile.read(length) or b"{}")
            state.requests.append((self.path, dict(self.headers), body))
            time.sleep(state.delay)
            data = json.dumps(state.reply(self.path)).encode()
            try:
                self.send_response(state.status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    state.base = f"http://127.0.0.1:{server.server_address[1]}"
    yield state
    server.shutdown()
    server.server_close()


settings = params


@pytest.fixture
def provider(service, settings, monkeypatch):
    """`provider("Ollama" | "Chat-GPT" | "Gemini")`: that provider configured against `service`."""
    from utils.library import chat

    monkeypatch.setattr(chat, "OPENAI_URL", f"{service.base}/v1/chat/completions")
    monkeypatch.setattr(chat, "GEMINI_URL", f"{service.base}/v1beta/models")

    def configure(name):
        from utils.library.crypt import code_key, encrypt_string, string_to_32_bytes

        # The configuration page stores a key enciphered; one stored earlier stays plain.
        gemini = encrypt_string("g-teste", string_to_32_bytes(code_key()))
        settings(
            sys_IA_TO_USE=name,
            sys_ollama_host=f"{service.base}/api/generate",
            sys_ollama_model="coder",
            sys_ollama_model_dashboard="analista",
            sys_OPENAI_API_KEY="sk-teste",
            sys_OPENAI_API_MODEL="gpt-teste",
            sys_GEMINI_API_KEY=gemini,
            sys_GEMINI_API_MODEL="gemini-teste",
            sys_ollama_model_prompt="Você ajuda a programar.",
            sys_ollama_model_dashboard_prompt="Você analisa dados.",
        )

    return configure
