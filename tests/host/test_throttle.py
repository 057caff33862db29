"""The throttle of failed sign-ins, on a clock of its own."""

import pytest
from utils.library.throttle import Throttle


class Clock:
    now = 1000.0

    def __call__(self):
        return self.now


def test_waits_grow_past_the_free_tries_stay_bounded_and_pass_with_the_minute():
    clock = Clock()
    throttle = Throttle(free=3, first=0.5, longest=2.0, clock=clock)
    waits = []
    for _ in range(7):  # one try after another, each waiting its turn
        waits.append(throttle.begin("ana", "10.0.0.1"))
        clock.now += waits[-1]
    assert waits == [0, 0, 0, 0.5, 1.0, 2.0, 2.0]
    clock.now += 2.0
    assert throttle.begin("bia", "10.0.0.2") == 0  # other login, other address
    assert throttle.begin("bia", "10.0.0.1") == 2.0  # the address guessed too
    assert throttle.begin("ANA", None) == 2.0  # letter case makes no other login
    clock.now += 61
    assert throttle.begin("ana", "10.0.0.1") == 0


def test_a_try_that_passes_counts_no_more():
    throttle = Throttle(free=2, clock=Clock())
    for _ in range(10):
        throttle.begin("ana", "10.0.0.1")
        throttle.succeeded("ana", "10.0.0.1")
    assert throttle.begin("ana", "10.0.0.1") == 0


def test_the_keys_followed_are_bounded():
    throttle = Throttle(size=100, clock=Clock())
    for n in range(1000):
        throttle.begin(f"login{n}", f"10.0.{n // 256}.{n % 256}")
    assert len(throttle.failures) == 100


def test_a_login_counts_as_the_accounts_lookup_folds_it_and_costs_a_key_of_its_own_size():
    throttle = Throttle(free=1, first=1.0, size=10, clock=Clock())
    for typed, again in [("ana", "ANA"), ("admin", "ADMİN"), ("a" * 2**20, "A" * 2**20)]:
        throttle.begin(typed)
        assert throttle.begin(again) == 1.0, again[:10]
    assert throttle.begin("strasse") == 0  # "straße" is another account, and not yet tried
    assert sum(len(key) for key in throttle.failures) < 1000


def spread_side_by_side(throttle):
    # 200 tries sent at once from one address: each waits for a turn of its own, or is refused.
    return [throttle.begin("admin", "1.2.3.4") for _ in range(200)]


def evicted_by_a_crowd(throttle):
    # After 12 failures of "admin", 4,100 tries of other logins from other addresses.
    for _ in range(12):
        throttle.begin("admin", "1.2.3.4")
    for n in range(4100):
        throttle.begin(f"other{n}", f"10.{n // 65536}.{n // 256 % 256}.{n % 256}")
    return [throttle.begin("admin", "5.6.7.8")]


@pytest.mark.parametrize(
    "guesses, quick, most",
    [(spread_side_by_side, 5, 20), (evicted_by_a_crowd, 0, 0)],
    ids=["side by side", "crowded out"],
)
def test_a_guesser_gets_no_more_quick_tries_by_sending_them_together_or_crowding_the_table(
    guesses, quick, most
):
    waits = guesses(Throttle(clock=lambda: 0.0))
    assert sum(1 for wait in waits if wait <= quick) <= most, waits[:20]


def test_tries_refused_for_a_crowded_turn_leave_the_next_turn_where_it_was():
    clock = Clock()
    throttle = Throttle(free=1, first=1.0, longest=2.0, clock=clock)
    waits = [throttle.begin("ana") for _ in range(5)]
    assert waits == [0, 1.0, float("inf"), float("inf"), float("inf")]
    clock.now += 1.0  # the guesser stops; the owner tries once, after a bounded wait
    assert throttle.begin("ana") == 2.0
