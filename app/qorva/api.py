"""The HTTP API service: outside callers run tasks and edit dynamic-type tables.

    POST /api            {"task": {parameters}}: runs one task
    POST /process        [{"POST": "<table request>"}, ..., {"task": {"name": ..., ...}}]
    GET|POST|PUT|DELETE /table   "<table request>": one operation on a dynamic type's table
    POST /db             an enciphered database job (super-administrators only)
    GET  /doc/{task}     the documentation of a task

Every route takes HTTP Basic credentials: the user's login and API password, checked before
the body is read. A body declared or found longer than sys_api_max_body_mb MiB is 413, one that
stops arriving for sys_api_idle_timeout seconds 408; request headers not whole within
sys_api_header_timeout seconds close the connection. Wrong credentials slow the next tries of
that login and address down (utils.library.throttle). The body goes to
the handlers of utils.pyx.restgate as sent; their answers are the responses, serialised to JSON
(data frames as lists of rows, dates and times as ISO texts, decimals as numbers). Malformed
JSON, a body of another shape than its route's, and texts with a nul character are 400, wrong
credentials 401, a write that a rule of the system database refuses 409 with the rule's reason,
a system database out of reach 503 (try again later), any
other failure 500 with no detail beyond its kind, and logged in the area "api". docs/api.md shows each route with curl.

`start_if_enabled()` serves it beside the application server when the setting sys_api_start
is true, on sys_api_host and sys_api_port.
"""

import asyncio
import base64
import binascii
import hashlib
import hmac
import json
import logging
import math
import os
import socket
import threading
from collections import OrderedDict
from dataclasses import dataclass
from datetime import timedelta
from typing import Annotated

import h11
import numpy as np
import pandas as pd
from fastapi import Depends, FastAPI, HTTPException, Request, status
from fastapi.responses import JSONResponse, Response
from fastapi.security import HTTPBasic, HTTPBasicCredentials
from starlette.concurrency import run_in_threadpool
from utils.library import throttle
from utils.library.db_frames import df_clean, plain_value
from uvicorn.protocols.http.h11_impl import H11Protocol

logger = logging.getLogger("qorva.api")

DEFAULT_HOST = "localhost"
DEFAULT_PORT = 8502
VERIFIED_ENTRIES = 1024
UNAUTHORIZED = "Could not validate credentials"
UNAVAILABLE = "O banco de dados não responde; tente de novo em instantes"
TOO_LARGE = "O corpo da requisição passa de {} MiB"
TOO_SLOW = "O corpo da requisição parou de chegar"
TOO_MANY_TRIES = "Muitas tentativas sem sucesso; tente de novo em alguns segundos"
# What a closing connection still reads and throws away so that its caller reads the answers:
# past it, the caller has long had the answer to read, and the bytes cost us for nothing.
LINGER_BYTES = 16 * 1024 * 1024


@dataclass(frozen=True)
class Limits:
    """What one request may take: the body's size, and how long headers and a silent
    connection may keep the server waiting. Settings sys_api_max_body_mb,
    sys_api_header_timeout and sys_api_idle_timeout, read when the service starts."""

    max_body_mb: float = 4
    header_timeout: float = 10
    idle_timeout: float = 5

    @property
    def max_body(self) -> int:
        return int(self.max_body_mb * 1024 * 1024)

    @classmethod
    def from_settings(cls) -> "Limits":
        def number(key: str, default: float) -> float:
            try:
                value = float(_setting(key, str(default)))
            except ValueError:
                return default
            return value if 0 < value < math.inf else default

        return cls(
            number("sys_api_max_body_mb", cls.max_body_mb),
            number("sys_api_header_timeout", cls.header_timeout),
            number("sys_api_idle_timeout", cls.idle_timeout),
        )


# -- credentials ---------------------------------------------------------------------------------


class VerifiedTokens:
    """Logins whose API password was checked against the verifier stored now.

    The slow hash runs once per (login, verifier, password); later requests with the same three
    are answered from here. The verifier is read on every request, so a changed or emptied one
    misses at once. Only successes are kept, under a keyed digest: the passwords are not.
    """

    def __init__(self, size: int = VERIFIED_ENTRIES):
        self.size = size
        self.key = os.urandom(32)
        self.entries: OrderedDict[bytes, None] = OrderedDict()
        self.lock = threading.Lock()

    def _digest(self, login: str, verifier: str, password: str) -> bytes:
        message = "\0".join((login, verifier, password)).encode("utf-8", "surrogatepass")
        return hmac.new(self.key, message, hashlib.sha256).digest()

    def known(self, login: str, verifier: str, password: str) -> bool:
        """Whether these three passed the slow check before."""
        if not verifier or not password:
            return False
        digest = self._digest(login, verifier, password)
        with self.lock:
            if digest in self.entries:
                self.entries.move_to_end(digest)
                return True
        return False

    def verify(self, login: str, verifier: str, password: str) -> bool:
        """The slow check. Without a verifier (an unknown or inactive login, or no API password)
        it costs the same against one that matches nothing, so the time tells no logins apart."""
        from utils.library.login import checkPassword

        if not verifier or not password:
            checkPassword(password or "-", "")  # no stored form: a whole check that fails
            return False  # an empty verifier authenticates nobody
        if not checkPassword(password, verifier):
            return False
        with self.lock:
            self.entries[self._digest(login, verifier, password)] = None
            while len(self.entries) > self.size:
                self.entries.popitem(last=False)
        return True


_verified = VerifiedTokens()


def _unauthorized() -> HTTPException:
    # The body was not read: the connection closes rather than take in what follows.
    return HTTPException(
        status.HTTP_401_UNAUTHORIZED,
        detail=UNAUTHORIZED,
        headers={"WWW-Authenticate": 'Basic realm="Qorva API"', "Connection": "close"},
    )


def basic_credentials(authorization: str | None) -> HTTPBasicCredentials | None:
    """The login and password of a Basic `Authorization` header; None without one. They are
    read as UTF-8, as browsers and curl send them, and as Latin-1 when they are not UTF-8 (the
    only other charset the scheme knows). The login ends at the first colon. A header of the
    scheme that decodes to no pair is refused."""
    scheme, _, param = (authorization or "").strip().partition(" ")
    if scheme.lower() != "basic":
        return None
    try:
        raw = base64.b64decode(param.strip(), validate=True)
    except (binascii.Error, ValueError):
        raise _unauthorized() from None
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("latin-1")
    login, separator, password = text.partition(":")
    if not separator:
        raise _unauthorized()
    return HTTPBasicCredentials(username=login, password=password)


class _Basic(HTTPBasic):
    """The framework's Basic scheme (and its place in the API's description), with our decoding."""

    async def __call__(self, request: Request) -> HTTPBasicCredentials | None:
        return basic_credentials(request.headers.get("Authorization"))


_basic = _Basic(auto_error=False, realm="Qorva API")


def _account(login: str) -> dict | None:
    """The caller record of the active account with this login; None for no such account."""
    from utils.pyx.restgate import get_user

    try:
        return get_user(login)
    except HTTPException as refused:
        if refused.status_code == status.HTTP_401_UNAUTHORIZED:
            return None
        raise


def _checked(login: str, verifier: str, password: str) -> bool:
    with throttle.checks:
        return _verified.verify(login, verifier, password)


async def authenticate(credentials: HTTPBasicCredentials | None, address: str) -> dict:
    """The caller record of the login and API password that a request presents. A pair that
    passed before is answered at once; any other waits out the throttle of its login and
    address first (without holding a worker thread), then takes the slow check, a few at a time
    in the process. A try whose turn lies too far off is answered 429 at once, unchecked."""
    if credentials is None or not credentials.username or "\x00" in credentials.username:
        raise _unauthorized()  # no login holds a nul character, and the database takes none
    login, password = credentials.username, credentials.password
    user = await run_in_threadpool(_account, login)
    verifier = str(user.get("password") or "") if user else ""
    if _verified.known(login, verifier, password):
        return user
    wait = throttle.api.begin(login, address)
    if wait == throttle.REFUSED:
        raise HTTPException(
            status.HTTP_429_TOO_MANY_REQUESTS,
            detail=TOO_MANY_TRIES,
            headers={"Retry-After": str(math.ceil(throttle.LONGEST_WAIT)), "Connection": "close"},
        )
    if wait:
        await asyncio.sleep(wait)
    if not await run_in_threadpool(_checked, login, verifier, password):
        raise _unauthorized()
    throttle.api.succeeded(login, address)
    return user


Credentials = Annotated[HTTPBasicCredentials | None, Depends(_basic)]


# -- answers -------------------------------------------------------------------------------------


def plain(value):
    """A handler's answer as JSON carries it: containers walked, frames as lists of rows, a
    duration as seconds, any other value as a frame's cell is (utils.library.db_frames)."""
    if isinstance(value, dict):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple, set, frozenset)):
        return [plain(item) for item in value]
    if isinstance(value, pd.DataFrame):
        return [plain(row) for row in df_clean(value).to_dict(orient="records")]
    if isinstance(value, (pd.Series, np.ndarray)):
        return [plain(item) for item in value.tolist()]
    if isinstance(value, np.generic):
        return plain(value.item())
    if isinstance(value, timedelta):
        return value.total_seconds()
    return plain_value(value)


def _answer(value) -> Response:
    if isinstance(value, Response):
        return value
    body = json.dumps(plain(value), ensure_ascii=False, separators=(",", ":"))
    return Response(body, media_type="application/json")


def _failure(status_code: int, detail: str) -> Response:
    return JSONResponse({"detail": detail}, status_code=status_code)


def _log_failure(where: str, error: BaseException) -> None:
    from utils.library.syslog import savelog

    savelog(
        "api",
        pType="error",
        pClass=__name__,
        pDef=where,
        pMessage=f"{type(error).__name__}: {error}",
    )
    logger.error("API %s failed: %s", where, type(error).__name__)


class Malformed(ValueError):
    """A body that is JSON but not a request of its route's kind."""


def readable(method: str, raw: bytes) -> str:
    """The body as text, once what its route reads of it before acting is known to be sound:
    UTF-8, JSON of the route's shape, and for /db a text that deciphers to JSON. Malformed
    otherwise. Whatever fails later, the route's own work (a task's code) included, is no fault
    of the body."""
    from utils.library.crypt import DecryptError, decrypt_string

    try:
        body = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise Malformed("o corpo não é UTF-8") from None
    try:
        if method == "db":
            _loads(decrypt_string(body))
        else:
            check_shape(method, body)
    except (json.JSONDecodeError, DecryptError) as error:
        raise Malformed(str(error)) from None
    return body


# Deeper than any request a caller writes; the handlers may then walk a body recursively.
MAX_DEPTH = 100


def _loads(text):
    try:
        request = json.loads(text)
    except RecursionError:
        raise Malformed("JSON aninhado demais") from None
    _check_tree(request)
    return request


def _check_tree(value) -> None:
    """Refuses a body nested deeper than MAX_DEPTH or holding a nul character, walking it with
    a list of its own so that no depth reaches the interpreter's stack."""
    pending = [(value, 1)]
    while pending:
        value, depth = pending.pop()
        if isinstance(value, str):
            if "\x00" in value:
                raise Malformed("texto com caractere nulo")
            continue
        if isinstance(value, dict):
            members = [*value.keys(), *value.values()]
        elif isinstance(value, list):
            members = value
        else:
            continue
        if depth > MAX_DEPTH:
            raise Malformed("JSON aninhado demais")
        pending.extend((member, depth + 1) for member in members)


def _table_request(value) -> None:
    if not isinstance(value, str):
        raise Malformed("uma requisição de tabela é um texto JSON")
    request = _loads(value)
    if not isinstance(request, dict) or not isinstance(request.get("table"), str):
        raise Malformed('uma requisição de tabela é um objeto JSON com "table"')


def check_shape(method: str, body: str) -> None:
    """Refuses as malformed a body of valid JSON that is not a request of its route: the
    handlers take the shape of their request for granted. Texts with a nul character are
    refused too: the database cannot hold one."""
    if method == "db":
        return
    request = _loads(body)
    if method in ("POST", "PUT", "DELETE", "GET"):
        return _table_request(request)
    if method == "API":
        if not isinstance(request, dict):
            raise Malformed("o corpo é um objeto {tarefa: parâmetros}")
        parameters = next(iter(request.values()), None)
        if parameters and not isinstance(parameters, dict):
            raise Malformed("os parâmetros da tarefa são um objeto")
    elif method == "PROCESS":
        if not isinstance(request, list) or not all(isinstance(s, dict) for s in request):
            raise Malformed("o corpo é uma lista de passos (objetos)")
        for step in request:
            for name, value in step.items():
                if name in ("POST", "PUT", "DELETE", "GET"):
                    _table_request(value)
                elif name == "task":
                    if not isinstance(value, dict) or not isinstance(value.get("name"), str):
                        raise Malformed('o passo "task" é um objeto com "name"')
                    if "parameters" in value and not isinstance(value["parameters"], dict):
                        raise Malformed("os parâmetros da tarefa são um objeto")


def _own_refusal(error: BaseException) -> str | None:
    """The sentence of a refusal by one of our own database rules (states "QVnnn"), which the
    caller is told as it stands; None for any other failure."""
    for cause in (error, getattr(error, "orig", None), error.__cause__):
        state = getattr(cause, "sqlstate", None)
        if isinstance(state, str) and state.startswith("QV"):
            return cause.diag.message_primary
    return None


def _is_unavailable(error: BaseException) -> bool:
    from utils.library.db_connections import connection_lost

    return connection_lost(error)


class Refused(Exception):
    """A request answered before it was read whole; the connection then closes."""

    def __init__(self, status_code: int, detail: str):
        super().__init__(detail)
        self.response = JSONResponse(
            {"detail": detail}, status_code=status_code, headers={"Connection": "close"}
        )


def _limits(request: Request) -> Limits:
    return request.scope.get("qorva.limits") or Limits()


def _too_large(limits: Limits) -> Refused:
    return Refused(status.HTTP_413_CONTENT_TOO_LARGE, TOO_LARGE.format(f"{limits.max_body_mb:g}"))


def refuse_declared_size(request: Request) -> None:
    """A body declared longer than the limit is refused before anything else is done."""
    limits = _limits(request)
    declared = request.headers.get("content-length", "")
    if declared.isdigit() and int(declared) > limits.max_body:
        raise _too_large(limits)


async def read_body(request: Request) -> bytes:
    """The body, refused (413) as soon as it passes the limit, whatever the length declared, and
    (408) when it stops arriving for the idle time-out."""
    limits = _limits(request)
    chunks, size = [], 0
    stream = request.stream().__aiter__()
    while True:
        try:
            chunk = await asyncio.wait_for(anext(stream), limits.idle_timeout)
        except StopAsyncIteration:
            return b"".join(chunks)
        except TimeoutError:
            raise Refused(status.HTTP_408_REQUEST_TIMEOUT, TOO_SLOW) from None
        size += len(chunk)
        if size > limits.max_body:
            raise _too_large(limits)
        chunks.append(chunk)


def _address(request: Request) -> str:
    return request.client.host if request.client else ""


async def _handle(where: str, request: Request, credentials, call, reads_body=True) -> Response:
    """Refuses a declared oversized body, authenticates, reads the body within the limits and
    runs `call(caller, body)` on one worker thread; the answer as JSON."""
    try:
        if reads_body:
            refuse_declared_size(request)
        caller = await authenticate(credentials, _address(request))
        body = await read_body(request) if reads_body else b""
        return _answer(await run_in_threadpool(call, caller, body))
    except Refused as refused:
        return refused.response
    except HTTPException:
        raise
    except Malformed as error:
        return _failure(status.HTTP_400_BAD_REQUEST, f"Requisição malformada: {error}")
    # sys.exit() in a task is one of its failures, and so is an interruption its code raises
    # (a stop interrupts the main thread alone, and this service runs beside it).
    except (Exception, SystemExit, KeyboardInterrupt) as error:
        if (refusal := _own_refusal(error)) is not None:
            return _failure(status.HTTP_409_CONFLICT, refusal)
        _log_failure(where, error)
        if _is_unavailable(error):
            return _failure(status.HTTP_503_SERVICE_UNAVAILABLE, UNAVAILABLE)
        return _failure(status.HTTP_500_INTERNAL_SERVER_ERROR, "Erro interno do servidor")


async def _process(request: Request, credentials, method: str) -> Response:
    from utils.pyx.restgate import process_data

    def call(user, raw: bytes):
        return process_data(readable(method, raw), method, user, request)

    return await _handle(method, request, credentials, call)


# -- the service ---------------------------------------------------------------------------------

app = FastAPI(
    title="Qorva API",
    summary="Tasks and dynamic-type tables for outside callers.",
    description=(
        "Every route takes HTTP Basic credentials: the user's login and API password. A table "
        'request is a JSON object {"table", "data", "id", "fields", "where", "orderby"} sent as '
        "a JSON string."
    ),
)

_TEXT_BODY = {
    "requestBody": {
        "required": True,
        "content": {"application/json": {"schema": {}}},
    }
}


@app.post("/api", summary="Runs one task", openapi_extra=_TEXT_BODY)
async def run_task(request: Request, credentials: Credentials):
    """Body: {"<task name>": {<parameters>}}; only the first member is read. The caller's login
    reaches the task as current_user."""
    return await _process(request, credentials, "API")


@app.post("/process", summary="Runs table steps, then a task", openapi_extra=_TEXT_BODY)
async def run_process(request: Request, credentials: Credentials):
    """Body: a list of step objects. A member "POST", "PUT", "DELETE" or "GET" holds a table
    request (as a JSON string); a member "task" ({"name", "parameters"}) runs the task and ends
    the request. The first refused or failed table step ends it with that step's answer."""
    return await _process(request, credentials, "PROCESS")


async def table(request: Request, credentials: Credentials):
    """Body: the table request as a JSON string. POST inserts "data", PUT sets "data" on the row
    "id", DELETE deletes the row "id", GET selects "fields" of the rows equal to "where" in the
    order "orderby". The answer is the list of rows concerned."""
    return await _process(request, credentials, request.method)


for _method, _summary in (
    ("GET", "Selects rows of a dynamic type's table"),
    ("POST", "Inserts a row into a dynamic type's table"),
    ("PUT", "Updates a row of a dynamic type's table"),
    ("DELETE", "Deletes a row of a dynamic type's table"),
):
    app.add_api_route(
        "/table",
        table,
        methods=[_method],
        summary=_summary,
        operation_id=f"table_{_method.lower()}",
        openapi_extra=_TEXT_BODY,
    )


@app.post("/db", summary="Runs an enciphered database job", openapi_extra=_TEXT_BODY)
async def database_job(request: Request, credentials: Credentials):
    """Body: the enciphered text of {"psql": ..., "pparams": ..., "pdatabase": ...}. Only a
    super-administrator may run one."""
    return await _process(request, credentials, "db")


@app.get("/doc/{task}", summary="The documentation of a task")
async def task_doc(task: str, request: Request, credentials: Credentials):
    """The task's docstring, or "" when the caller may not run it."""
    from utils.pyx.restgate import api_get_doc

    def doc(user, _body):
        return "" if "\x00" in task else api_get_doc(task, user)  # no task name holds one

    return await _handle("doc", request, credentials, doc, reads_body=False)


# -- serving beside the application --------------------------------------------------------------


def _setting(key: str, default: str) -> str:
    from utils.library.param import get_Param

    value = get_Param(key, default)
    text = "" if value is None else str(value).strip()
    return text or default


class LingeringClose:
    """A connection's transport whose close() lets the caller read every answer written; end()
    closes it at once.

    Closing a socket while bytes of the caller's are unread (a refused body, the requests
    pipelined behind a refusal) has the system reset the connection, and the reset throws away
    whatever answers the caller had not read yet: those written before the refusal, the
    refusal's own status too. So a close ends our side of the stream once all is written, then
    reads and discards what the caller still sends, until it closes its side, for `linger`
    seconds and LINGER_BYTES at most; nothing of it is kept or parsed."""

    def __init__(self, transport, loop, linger: float):
        self._transport = transport
        self._loop = loop
        self._linger = linger
        self.lingering = False
        self.caller_done = False  # the caller ended its side: nothing more comes to discard
        self._timer = None
        self._discarded = 0

    def __getattr__(self, name):
        return getattr(self._transport, name)

    def is_closing(self) -> bool:
        return self.lingering or self._transport.is_closing()

    def write(self, data) -> None:
        if not self.is_closing():
            self._transport.write(data)

    def close(self) -> None:
        if self.is_closing():
            return
        if self.caller_done or not self._transport.can_write_eof():
            self._transport.close()
            return
        self.lingering = True
        self._transport.write_eof()  # after what is written
        self._transport.resume_reading()
        self._timer = self._loop.call_later(self._linger, self._expired)

    def _expired(self) -> None:
        # The caller had the linger to read: what it left unread is dropped, else a caller that
        # never reads would hold the connection open for good.
        self._timer = None
        if self._transport.get_write_buffer_size():
            self._transport.abort()
        else:
            self._transport.close()

    def discard(self, data: bytes) -> None:
        self._discarded += len(data)
        if self._discarded > LINGER_BYTES:
            self.end()

    def end(self) -> None:
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None
        self._transport.close()


class TimedHeaders(H11Protocol):
    """uvicorn's HTTP/1.1 protocol, which closes a connection whose request headers are not
    whole within the header time-out: headers trickled a line at a time hold no connection.

    Pipelined requests are answered in order, each request read whole getting its answer; a
    connection ends after what it was written reaches the caller (LingeringClose). A caller that
    ends its side once it has sent its requests (a half-close, as a shell pipe into a socket
    does) still gets an answer to each; the connection closes after the last one. The library's
    own protocol closes at the end of the caller's data, dropping the answer being made and
    every request behind it."""

    header_timeout = Limits.header_timeout
    linger = Limits.idle_timeout

    def connection_made(self, transport) -> None:
        super().connection_made(LingeringClose(transport, self.loop, self.linger))
        self._await_headers()

    def data_received(self, data: bytes) -> None:
        if self.transport.lingering:
            self.transport.discard(data)
        else:
            super().data_received(data)

    def eof_received(self) -> bool:
        self.transport.caller_done = True
        if self.transport.lingering:
            self.transport.end()
            return True
        # Kept open, for writing only, while a request read whole is being answered; the ones
        # behind it are already in the parser's buffer. A request cut short ends it at once.
        return self._answering() and self.conn.their_state in (h11.DONE, h11.MUST_CLOSE)

    def connection_lost(self, exc) -> None:
        self.transport.end()  # its timer
        self._write_stalled(False)
        super().connection_lost(exc)

    # A caller that stops reading stalls the answer being written; one that reads nothing for
    # the idle time-out loses its connection, which would else stay open for as long as it likes.
    _stall = None

    def pause_writing(self) -> None:
        super().pause_writing()
        self._write_stalled(True)

    def resume_writing(self) -> None:
        self._write_stalled(False)
        super().resume_writing()

    def _write_stalled(self, stalled: bool) -> None:
        if self._stall is not None:
            self._stall.cancel()
            self._stall = None
        if stalled:
            self._stall = self.loop.call_later(self.linger, self.transport.abort)

    def on_response_complete(self) -> None:
        super().on_response_complete()  # starts the next request buffered, if any
        if self.transport.caller_done and not self._answering() and not self.transport.is_closing():
            self.transport.end()
        self._await_headers()

    def _answering(self) -> bool:
        return self.cycle is not None and not self.cycle.response_complete

    # Closes with no answer under way close at once: nothing is left for the caller to read.
    def timeout_keep_alive_handler(self) -> None:
        if not self.transport.is_closing():
            self.transport.end()

    def shutdown(self) -> None:
        if self._answering():
            super().shutdown()  # closes after the answer
        else:
            self.transport.end()

    def _await_headers(self) -> None:
        if not self.transport.is_closing():
            self.loop.call_later(self.header_timeout, self._headers_late, self.cycle)

    def _headers_late(self, cycle) -> None:
        # Still waiting on the headers of the request that was next when the clock started.
        waiting = self.cycle is cycle and self.conn.their_state is h11.IDLE
        if waiting and not self.transport.is_closing():
            self.transport.end()


def _closing_unread(scope, receive, send):
    """receive and send for one request, such that an answer given before the request's body was
    read whole (a refusal, an unknown route, a method not allowed) closes the connection: the
    rest of the body is never taken in."""
    headers = dict(scope.get("headers") or ())
    unread = [b"transfer-encoding" in headers or headers.get(b"content-length", b"0") != b"0"]

    async def tracked():
        message = await receive()
        if message["type"] == "http.request" and not message.get("more_body", False):
            unread[0] = False
        return message

    async def answering(message):
        if message["type"] == "http.response.start" and unread[0]:
            given = message.get("headers") or []
            if not any(name.lower() == b"connection" for name, _ in given):
                message = {**message, "headers": [*given, (b"connection", b"close")]}
        await send(message)

    return tracked, answering


def server(host: str, port: int, limits: Limits | None = None):
    import uvicorn

    limits = limits or Limits.from_settings()

    async def limited(scope, receive, send):  # the app, told this server's limits
        if scope["type"] != "http":
            return await app(scope, receive, send)
        await app({**scope, "qorva.limits": limits}, *_closing_unread(scope, receive, send))

    protocol = type(
        "TimedHeaders",
        (TimedHeaders,),
        {"header_timeout": limits.header_timeout, "linger": limits.idle_timeout},
    )
    config = uvicorn.Config(
        limited,
        host=host,
        port=port,
        log_config=None,
        access_log=False,
        lifespan="off",
        http=protocol,
        timeout_keep_alive=max(1, round(limits.idle_timeout)),
    )
    logging.getLogger(
        "uvicorn.access"
    ).disabled = True  # a line per request costs more than it says
    return uvicorn.Server(config)


class NotAPort(ValueError):
    """A port setting that names no port a server can listen on."""


def port_number(text: str) -> int:
    """The setting's port, 1 to 65535: 0 (any free port) or 70000 (read modulo 65536 by the
    system) would serve where nobody is told."""
    try:
        port = int(text)
    except ValueError:
        port = 0
    if not 1 <= port <= 65535:
        raise NotAPort(f"sys_api_port is not a port number (1 to 65535): {text!r}")
    return port


def bound_socket(host: str, port: int) -> socket.socket:
    """The API's listening address, bound now: a port that is taken fails here, in a line of
    our own, rather than in the server's thread once the start was announced."""
    try:
        family, kind, protocol, _, address = socket.getaddrinfo(
            host, port, type=socket.SOCK_STREAM
        )[0]
    except socket.gaierror as error:
        raise OSError(f"cannot serve on {host}: {error.strerror}") from None
    listening = socket.socket(family, kind, protocol)
    try:
        listening.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listening.bind(address)
    except OSError as error:
        listening.close()
        raise OSError(f"port {port} on {host} is not free: {error.strerror}") from None
    return listening


def start_if_enabled() -> threading.Thread | None:
    """Serves the API on a daemon thread when sys_api_start is true; never raises. Its address
    is printed once bound; else one line says why it did not start."""
    try:
        if _setting("sys_api_start", "false").lower() != "true":
            return None
        host = _setting("sys_api_host", DEFAULT_HOST)
        port = port_number(_setting("sys_api_port", str(DEFAULT_PORT)))
        instance = server(host, port)
        listening = bound_socket(host, port)
    except Exception as error:
        _log_failure("start", error)
        said = isinstance(error, (OSError, NotAPort))
        reason = str(error) if said else f"{type(error).__name__}: {error}"
        print(f"Qorva API not started: {reason}", flush=True)
        return None
    thread = threading.Thread(
        target=instance.run, kwargs={"sockets": [listening]}, name="qorva-api", daemon=True
    )
    thread.start()
    shown = f"[{host}]" if ":" in host else host
    print(f"Qorva API: http://{shown}:{port}", flush=True)
    return thread
