"""Logins that survive a reload and a new tab.

A login gives the browser a cookie holding a random token; the database keeps only the token's
SHA-256 digest, the account and an expiry (table `users_logins`). A page run without a session
user restores it from that cookie, rereading the account, so a deactivated or deleted account
is not let back in. Logging out deletes the row and empties the session.

The server sets the cookie itself, HttpOnly and SameSite=Strict, so no page script reads it.
A script run cannot answer with headers, so a login or a logout leaves the cookie in the system
database under a one-time code (table `users_login_handoffs`), where every server on that
database finds it; `write_cookie()`, which the menu, the entry page and the dashboard page call
on every run, draws a script that posts that code to our route (`routes()`), whose answer sets
or clears the cookie. A code is random, used once and lives a minute; the database keeps only
its digest and the cookie enciphered with a key drawn from it. A code is bound to the browser
whose page asked for it: every browser gets a random cookie of its own (`qorva_browser`, set
with the first page by `middleware()`), and the route hands the login over only to a post that
carries the same one, from our own pages (`Origin`, `Sec-Fetch-Site`). A code that another
site's page makes a visitor's browser post therefore gives nothing. The server reads the cookie
from the next connection on.
"""

import hashlib
import json
import secrets
from datetime import datetime, timedelta
from urllib.parse import urlsplit

import pandas as pd
import streamlit as st
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from starlette.concurrency import run_in_threadpool
from starlette.middleware import Middleware
from starlette.requests import Request, cookie_parser
from starlette.responses import Response
from starlette.routing import Route

from utils.library.db import Db

COOKIE = "qorva_login"
BROWSER_COOKIE = "qorva_browser"  # the browser's own random mark, which binds its codes
LIFETIME = timedelta(days=7)
ROUTE = "_qorva/login"
HANDOFF_LIFETIME = 60.0  # seconds between a login and its page's post
LONGEST_CODE = 256  # bytes of a post's body that can still hold a code

# Session keys: the digest of this session's remembered login, and the code of a cookie still
# to be handed to the browser.
_DIGEST = "_login_digest"
_PENDING = "_login_cookie"


def _code_key(code: str) -> bytes:
    return hashlib.sha256(b"qorva login handoff\0" + code.encode("utf-8")).digest()


def _put_handoff(token: str) -> str:
    """Leaves a cookie (a token, or "" to clear it) for this session's browser; gives its code.

    Without a browser mark in this run's request (no browser behind it) the code is bound to
    nothing, and no post can take it."""
    code = secrets.token_urlsafe(32)
    browser = _browser_cookie(BROWSER_COOKIE)
    nonce = secrets.token_bytes(12)
    sealed = nonce + AESGCM(_code_key(code)).encrypt(nonce, token.encode("utf-8"), None)
    Db("delete from users_login_handoffs where expires_at < now()").execute(result=False)
    Db(
        # The minute is the database's, the clock that every server's post is read against.
        "insert into users_login_handoffs (code_digest, browser_digest, sealed, expires_at) "
        "values (:code, :browser, :sealed, now() + make_interval(secs => :lifetime))",
        {
            "code": _digest(code),
            "browser": _digest(browser) if browser else "",
            "sealed": sealed,
            "lifetime": HANDOFF_LIFETIME,
        },
    ).execute(result=False)
    return code


def _take_handoff(code: str, browser: str | None) -> str | None:
    """The cookie of a live code that this browser asked for, which is then used up for every
    server; None for any other text, or another browser (whose post leaves the code alone)."""
    if not code or not browser:
        return None
    rows = Db(
        "delete from users_login_handoffs where code_digest = :code "
        "and browser_digest = :browser and expires_at > now() returning sealed",
        {"code": _digest(code), "browser": _digest(browser)},
    ).execute()
    if rows.empty:
        return None
    row = rows.iloc[0]
    sealed = bytes(row["sealed"])
    try:
        return AESGCM(_code_key(code)).decrypt(sealed[:12], sealed[12:], None).decode("utf-8")
    except (InvalidTag, ValueError, UnicodeDecodeError):
        return None


def _digest(token: str) -> str:
    return hashlib.sha256(token.encode("utf-8")).hexdigest()


def _plain(value):
    if value is None or value is pd.NA or value is pd.NaT:
        return None
    if isinstance(value, float) and value != value:
        return None
    if isinstance(value, pd.Timestamp):
        return value.to_pydatetime()
    return value.item() if hasattr(value, "item") else value


def setSessionUser():
    """Remembers the session user now in `user_data` for this browser."""
    user = st.session_state.get("user_data")
    if not user or user.get("id") is None:
        return
    token = secrets.token_urlsafe(32)
    digest = _digest(token)
    logindate = user.get("logindate") or datetime.now()
    Db("delete from users_logins where expires_at < now()").execute(result=False)
    Db(
        "insert into users_logins (token_digest, users_id, logindate, expires_at) "
        "values (:digest, :users_id, :logindate, now() + make_interval(secs => :lifetime))",
        {
            "digest": digest,
            "users_id": int(user["id"]),
            "logindate": logindate,
            "lifetime": LIFETIME.total_seconds(),
        },
    ).execute(result=False)
    previous = st.session_state.get(_DIGEST)
    if previous and previous != digest:
        revoke(previous)
    st.session_state[_DIGEST] = digest
    st.session_state[_PENDING] = _put_handoff(token)


def _browser_cookie(name):
    try:
        value = st.context.cookies.get(name)
    except Exception:
        value = None
    # No request behind this run (a test harness, a background thread) gives no text.
    return value if isinstance(value, str) else None


def _browser_token():
    return _browser_cookie(COOKIE)


def getSessionUser():
    """Restores `role` and `user_data` from this browser's cookie when the session has none.

    Afterwards both keys are in the session exactly when the cookie names a live login of an
    active account."""
    if "role" in st.session_state:
        return
    token = _browser_token()
    if not token:
        return
    digest = _digest(token)
    rows = Db(
        "select u.id, u.login, u.fullname, u.type, u.externaluser, u.dashboarddefault_id, "
        "l.logindate from users_logins l join users u on u.id = l.users_id "
        "where l.token_digest = :digest and l.expires_at > now() and u.active is true",
        {"digest": digest},
    ).execute()
    if rows.empty:
        return
    row = {name: _plain(value) for name, value in rows.iloc[0].items()}
    try:
        ip_address = st.context.ip_address
    except Exception:
        ip_address = None
    if not isinstance(ip_address, str):
        ip_address = None
    st.session_state["role"] = row["login"]
    st.session_state["user_data"] = {
        "id": int(row["id"]),
        "login": row["login"],
        "fullname": row["fullname"],
        "type": row["type"],
        "externalid": row["externaluser"],
        "dashboarddefault_id": row["dashboarddefault_id"],
        "logindate": row["logindate"],
        "ip_address": ip_address,
    }
    st.session_state[_DIGEST] = digest


def revoke(digest):
    """Ends the remembered login with this digest (a session's `_login_digest`)."""
    if digest:
        Db("delete from users_logins where token_digest = :digest", {"digest": digest}).execute(
            result=False
        )


def end_account_logins(users_id, keep_own=False):
    """Ends every remembered login of an account: its password changed, it was deactivated.

    keep_own keeps this session's own, for an administrator ending another session of their own
    account. Run in the change's transaction, both commit together."""
    keep = st.session_state.get(_DIGEST) if keep_own else None
    Db(
        "delete from users_logins where users_id = :users_id "
        "and token_digest is distinct from cast(:keep as text)",
        {"users_id": int(users_id), "keep": keep},
    ).execute(result=False)


def logout():
    """Ends this browser's login: the remembered login is deleted and the session emptied."""
    revoke(st.session_state.get(_DIGEST))
    token = _browser_token()
    if token:
        revoke(_digest(token))
    st.session_state.clear()
    st.session_state[_PENDING] = _put_handoff("")


def _address() -> str:
    from streamlit import config

    base = (config.get_option("server.baseUrlPath") or "").strip("/")
    return f"/{base}/{ROUTE}" if base else f"/{ROUTE}"


def write_cookie():
    """Draws the script that has the server hand the browser a cookie set or cleared in this
    session."""
    if _PENDING not in st.session_state:
        return
    code = st.session_state.pop(_PENDING)
    st.html(
        "<script>"
        f"fetch({json.dumps(_address())}, {{method: 'POST', body: {json.dumps(code)}, "
        "credentials: 'same-origin', cache: 'no-store'});"
        "</script>",
        unsafe_allow_javascript=True,
    )


def _from_our_pages(request: Request) -> bool:
    """Whether a post comes from a page of this server, as far as the browser tells: an
    `Origin` other than our own address (an opaque "null" too) is another site's, and so is any
    `Sec-Fetch-Site` but "same-origin"."""
    site = request.headers.get("sec-fetch-site")
    if site is not None and site != "same-origin":
        return False
    origin = request.headers.get("origin")
    if origin is None:
        return True
    try:
        sent = urlsplit(origin)
        ours = urlsplit("//" + request.headers.get("host", ""))
        sent_port = sent.port or _DEFAULT_PORTS.get(sent.scheme)
        # The scheme is left aside: a proxy in front may speak https to the browser, http to
        # us; and it may name us without the port the browser used (nginx's $host).
        return (
            sent.scheme in _DEFAULT_PORTS
            and sent.hostname is not None
            and sent.hostname == ours.hostname
            and (ours.port is None or ours.port == sent_port)
        )
    except ValueError:
        return False


_DEFAULT_PORTS = {"http": 80, "https": 443}


async def _hand_over(request: Request) -> Response:
    """Sets or clears the login cookie that a live code names, for the browser that asked for
    it; refuses anything else."""
    if not _from_our_pages(request):
        return Response(status_code=403)
    body = b""
    async for chunk in request.stream():
        body += chunk
        if len(body) > LONGEST_CODE:
            return Response(status_code=413)
    code = body.decode("utf-8", "replace").strip()
    token = await run_in_threadpool(_take_handoff, code, request.cookies.get(BROWSER_COOKIE))
    if token is None:
        return Response(status_code=403)
    answer = Response(status_code=204, headers={"Cache-Control": "no-store"})
    answer.set_cookie(
        COOKIE,
        token,
        max_age=int(LIFETIME.total_seconds()) if token else 0,
        path="/",
        secure=request.url.scheme == "https",
        httponly=True,
        samesite="strict",
    )
    return answer


class _BrowserMark:
    """Gives a browser its own random mark with the first page it loads: an HttpOnly,
    SameSite=Strict cookie for the browser's session, which the pages' runs and our route read.
    Only the page's own load sets it (a request for HTML, an HTML answer), so the many requests
    of a first load do not race."""

    def __init__(self, app):
        self.app = app

    async def __call__(self, scope, receive, send):
        if scope["type"] != "http" or _has_mark(scope):
            await self.app(scope, receive, send)
            return
        # A page's own load asks for HTML; its answer may be a bare 304 from the browser's cache.
        accepts = b"".join(v for k, v in scope.get("headers", []) if k == b"accept")
        navigation = b"text/html" in accepts

        async def marked(message):
            if message["type"] == "http.response.start":
                headers = list(message.get("headers", []))
                kind = next((v for k, v in headers if k.lower() == b"content-type"), b"")
                if navigation or kind.startswith(b"text/html"):
                    secure = "; Secure" if scope.get("scheme") == "https" else ""
                    mark = (
                        f"{BROWSER_COOKIE}={secrets.token_urlsafe(32)}; Path=/; HttpOnly; "
                        f"SameSite=Strict{secure}"
                    )
                    headers.append((b"set-cookie", mark.encode("latin-1")))
                    message = {**message, "headers": headers}
            await send(message)

        await self.app(scope, receive, marked)


def _has_mark(scope) -> bool:
    # Read as the route and the pages read it: a stricter reader would miss the mark beside
    # another application's cookie on this host, and replace it under the other tabs' codes.
    for name, value in scope.get("headers", []):
        if name == b"cookie" and cookie_parser(value.decode("latin-1")).get(BROWSER_COOKIE):
            return True
    return False


def middleware() -> list[Middleware]:
    """Our middleware around the framework's application."""
    return [Middleware(_BrowserMark)]


def routes() -> list[Route]:
    """Our routes beside the framework's own, under its base address."""
    return [Route(_address(), _hand_over, methods=["POST"])]
