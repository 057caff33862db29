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
