"""The throttle of failed sign-ins, on a clock of its own."""

from utils.library.throttle import Throttle


class Clock:
    now = 1000.0

    def __call__(self):
        return self.now


def test_waits_grow_past_the_free_tries_stay_bounded_and_pass_with_the_minute():
    clock = Clock()
    throttle = Throttle(free=3, first=0.5, longest=2.0, clock=clock)
    waits = [throttle.begin("ana", "10.0.0.1") for _ in range(7)]
    assert waits == [0, 0, 0, 0.5, 1.0, 2.0, 2.0]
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
