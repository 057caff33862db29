"""Logins that survive a reload and a new tab.

A login gives the browser a cookie holding a random token; the database keeps only the token's
SHA-256 digest, the account and an expiry (table `users_logins`). A page run without a session
user restores it from that cookie, rereading the account, so a deactivated or deleted account
is not let back in. Logging out deletes the row and empties the session.

The server sets the cookie itself, HttpOnly and SameSite=Strict, so no page script reads it.
A script run cannot answer with headers, so a login or a logout leaves the cookie with the
process under a one-time code (`_handoffs`); `write_cookie()`, which the menu, the entry page
and the dashboard page call on every run, draws a script that posts that code to our route
(`routes()`), whose answer sets or clears the cookie. A code is random, used once and lives a
minute; the route refuses any other. The server reads the cookie from the next connection on.
"""

import hashlib
import json
import secrets
import threading
import time
from datetime import UTC, datetime, timedelta

import pandas as pd
import streamlit as st
from starlette.requests import Request
from starlette.responses import Response
from starlette.routing import Route

from utils.library.db import Db

COOKIE = "qorva_login"
LIFETIME = timedelta(days=7)
ROUTE = "_qorva/login"
HANDOFF_LIFETIME = 60.0  # seconds between a login and its page's post
LONGEST_CODE = 256  # bytes of a post's body that can still hold a code

# Session keys: the digest of this session's remembered login, and the code of a cookie still
# to be handed to the browser.
_DIGEST = "_login_digest"
_PENDING = "_login_cookie"


class _Handoffs:
    """The cookies waiting for their browser's post, by code: the token, or "" to clear it."""

    def __init__(self):
        self._lock = threading.Lock()
        self._waiting: dict[str, tuple[str, float]] = {}

    def put(self, token: str) -> str:
        code = secrets.token_urlsafe(32)
        now = time.monotonic()
        with self._lock:
            for old in [key for key, (_, until) in self._waiting.items() if until < now]:
                del self._waiting[old]
            self._waiting[code] = (token, now + HANDOFF_LIFETIME)
        return code

    def take(self, code: str) -> str | None:
        """The cookie of a live code, which is used up; None for any other text."""
        with self._lock:
            found = self._waiting.pop(code, None)
        if found is None or found[1] < time.monotonic():
            return None
        return found[0]


_handoffs = _Handoffs()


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
        "values (:digest, :users_id, :logindate, :expires_at)",
        {
            "digest": digest,
            "users_id": int(user["id"]),
            "logindate": logindate,
            "expires_at": datetime.now(UTC) + LIFETIME,
        },
    ).execute(result=False)
    previous = st.session_state.get(_DIGEST)
    if previous and previous != digest:
        revoke(previous)
    st.session_state[_DIGEST] = digest
    st.session_state[_PENDING] = _handoffs.put(token)


def _browser_token():
    try:
        token = st.context.cookies.get(COOKIE)
    except Exception:
        token = None
    # No request behind this run (a test harness, a background thread) gives no text.
    return token if isinstance(token, str) else None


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

    keep_own keeps this session's own, for the session that changed its own password. Run in
    the change's transaction, both commit together."""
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
    st.session_state[_PENDING] = _handoffs.put("")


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


async def _hand_over(request: Request) -> Response:
    """Sets or clears the login cookie that a live code names; refuses anything else."""
    # Only our own page posts here: another site's page cannot hand its visitor a login.
    if request.headers.get("sec-fetch-site", "same-origin") != "same-origin":
        return Response(status_code=403)
    body = b""
    async for chunk in request.stream():
        body += chunk
        if len(body) > LONGEST_CODE:
            return Response(status_code=413)
    token = _handoffs.take(body.decode("utf-8", "replace").strip())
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


def routes() -> list[Route]:
    """Our routes beside the framework's own, under its base address."""
    return [Route(_address(), _hand_over, methods=["POST"])]
