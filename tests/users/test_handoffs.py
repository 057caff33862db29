"""The one-time codes that hand a login cookie to the browser, straight against the system
database: their minute is the database's own, whatever the clock of the server that made them."""

import threading
from datetime import datetime, timedelta

import pytest
from utils.library import cookie

MARK = "the browser's own mark"


class Skewed(datetime):
    """The clock of a server on another machine than the database, some minutes off."""

    offset = timedelta(0)

    @classmethod
    def now(cls, tz=None):
        return datetime.now(tz) + cls.offset


@pytest.fixture
def handoff(records, monkeypatch):
    monkeypatch.setattr(cookie, "_browser_cookie", lambda name: MARK)
    monkeypatch.setattr(cookie, "datetime", Skewed)
    records.run("delete from users_login_handoffs")  # codes of logins in earlier tests

    def put(token, offset=timedelta(0)):
        monkeypatch.setattr(Skewed, "offset", offset)
        return cookie._put_handoff(token)

    yield put
    records.run("delete from users_login_handoffs")


@pytest.mark.parametrize("minutes", [-5, 0, 5])
def test_a_code_lives_one_minute_of_the_databases_clock(records, handoff, minutes):
    code = handoff("token", timedelta(minutes=minutes))
    [left] = records.rows(
        "select extract(epoch from expires_at - now()) as seconds from users_login_handoffs"
    )
    assert 0 < left["seconds"] <= cookie.HANDOFF_LIFETIME
    assert cookie._take_handoff(code, "another browser") is None  # left alone for its own
    assert cookie._take_handoff(code, MARK) == "token"
    assert cookie._take_handoff(code, MARK) is None  # used up


def test_an_expired_code_hands_over_nothing(records, handoff):
    code = handoff("token")
    records.run("update users_login_handoffs set expires_at = now() - interval '1 second'")
    assert cookie._take_handoff(code, MARK) is None


def test_a_code_posted_twice_at_once_is_taken_once(records, handoff):
    codes = [handoff(f"token {n}") for n in range(20)]
    taken, start = [], threading.Barrier(2)

    def take():
        start.wait()
        taken.extend(t for t in (cookie._take_handoff(c, MARK) for c in codes) if t)

    posts = [threading.Thread(target=take) for _ in range(2)]
    for post in posts:
        post.start()
    for post in posts:
        post.join()
    assert sorted(taken) == sorted(f"token {n}" for n in range(20))


async def _marks_given(cookie_header: str) -> list[bytes]:
    """The browser marks the middleware adds to a page load that carries this Cookie header."""
    sent = []

    async def page(scope, receive, send):
        await send({"type": "http.response.start", "status": 200, "headers": []})
        await send({"type": "http.response.body", "body": b"<html></html>"})

    async def send(message):
        sent.append(message)

    async def receive():
        return {"type": "http.request", "body": b"", "more_body": False}

    headers = [(b"accept", b"text/html")]
    if cookie_header:
        headers.append((b"cookie", cookie_header.encode("latin-1")))
    [middleware] = cookie.middleware()
    await middleware.cls(page)({"type": "http", "headers": headers}, receive, send)
    start = sent[0]["headers"]
    return [v for k, v in start if k == b"set-cookie" and v.startswith(b"qorva_browser=")]


@pytest.mark.parametrize(
    "header, marked",
    [
        ("", False),
        ("qorva_browser=", False),
        ("qorva_browser=abc", True),
        # Cookies of other applications on the same host, which a strict reader gives up on.
        ('prefs={"tema":"escuro"}; qorva_browser=abc', True),
        ("nome=Ana Souza; qorva_browser=abc", True),
        ('a=b"c; qorva_browser=abc', True),
        ("qorva_browser=abc; lista=[1,2]", True),
    ],
)
def test_a_browser_keeps_the_mark_that_the_route_reads(header, marked):
    import asyncio
    from concurrent.futures import ThreadPoolExecutor

    from starlette.requests import Request

    # The route reads the mark with the framework's cookie reader: a page load must see the same
    # mark there, or it would replace it under the other tabs' codes.
    read = Request({"type": "http", "headers": [(b"cookie", header.encode())]}).cookies
    assert bool(read.get(cookie.BROWSER_COOKIE)) is marked
    # On a thread of its own: a browser test before this one leaves the test thread inside
    # Playwright's running event loop.
    with ThreadPoolExecutor(1) as thread:
        given = thread.submit(asyncio.run, _marks_given(header)).result()
    assert len(given) == (0 if marked else 1)
    if given:
        assert b"HttpOnly" in given[0] and b"SameSite=Strict" in given[0]
