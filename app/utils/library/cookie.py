"""Logins that survive a reload and a new tab.

A login gives the browser a cookie holding a random token; the database keeps only the token's
SHA-256 digest, the account and an expiry (table `users_logins`). A page run without a session
user restores it from that cookie, rereading the account, so a deactivated or deleted account
is not let back in. Logging out deletes the row and empties the session.

The browser learns the cookie from a script drawn into the page (`write_cookie()`, which the
menu and the entry page call on every run); the server reads it from the next connection on.
"""

import hashlib
import json
import secrets
from datetime import UTC, datetime, timedelta

import pandas as pd
import streamlit as st

from utils.library.db import Db

COOKIE = "qorva_login"
LIFETIME = timedelta(days=7)

# Session keys: the digest of this session's remembered login, and a cookie still to be written.
_DIGEST = "_login_digest"
_PENDING = "_login_cookie"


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
    st.session_state[_PENDING] = token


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
    st.session_state[_PENDING] = ""


def write_cookie():
    """Draws the script that hands the browser a cookie set or cleared in this session."""
    if _PENDING not in st.session_state:
        return
    token = st.session_state.pop(_PENDING)
    age = int(LIFETIME.total_seconds()) if token else 0
    value = json.dumps(f"{COOKIE}={token}; path=/; max-age={age}; SameSite=Strict")
    st.html(
        "<script>"
        f"document.cookie = {value} + (location.protocol === 'https:' ? '; Secure' : '');"
        "</script>",
        unsafe_allow_javascript=True,
    )
