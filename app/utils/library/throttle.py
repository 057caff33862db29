"""Failed sign-ins slow down the next ones, per login and per address.

Each try counts as a failure from the moment it starts (so tries sent side by side count too)
until it succeeds. Past `free` failures of one key in the last `window` seconds, each try of
that key takes the next free slot of it: the key's slot moves on by a wait that doubles each
time, never longer than `longest`, so tries sent side by side wait one after another instead of
all together. A try whose slot lies further off than `longest` is refused at once, its password
unchecked: a guesser gets a few tries a minute however many it sends. The account's owner is
never locked out: a try from an address that has not failed that login within the window is
checked after the longest wait even when the login's turns are all taken.

Password checks run at most `checks` at a time in the process, so a flood of tries of many
keys cannot take every core either.
"""

import hashlib
import math
import os
import threading
import time
from collections import deque

WINDOW = 60.0
FREE = 10
FIRST_WAIT = 0.25
LONGEST_WAIT = 4.0
KEYS = 8192  # the keys followed at once; those with the fewest and oldest failures go first
KEPT = 32  # the failures kept per key: more would not make the wait longer
REFUSED = math.inf  # what `begin` answers for a try that must not be checked at all
CHECKS = max(1, (os.cpu_count() or 2) // 2)  # password checks running at once, at most

checks = threading.BoundedSemaphore(CHECKS)  # held around each password check


class _Key:
    __slots__ = ("times", "slot")

    def __init__(self):
        self.times: deque = deque(maxlen=KEPT)  # when its recent failures began
        self.slot = -math.inf  # the earliest moment its next throttled try may be checked


class Throttle:
    def __init__(
        self,
        window=WINDOW,
        free=FREE,
        first=FIRST_WAIT,
        longest=LONGEST_WAIT,
        size=KEYS,
        clock=time.monotonic,
    ):
        self.window, self.free, self.first, self.longest = window, free, first, longest
        self.size, self.clock = size, clock
        self.failures: dict[str, _Key] = {}
        self.lock = threading.Lock()

    def _recent(self, key: str, now: float) -> _Key:
        entry = self.failures.get(key)
        if entry is None:
            if len(self.failures) >= self.size:
                del self.failures[min(self.failures, key=lambda each: self._rank(each, now))]
            entry = self.failures[key] = _Key()
        while entry.times and entry.times[0] <= now - self.window:
            entry.times.popleft()
        return entry

    def _rank(self, key: str, now: float) -> tuple:
        # The first to go: keys not under throttle before those that are, then the fewest
        # failures, then the oldest. Failures past the window count as none.
        times = self.failures[key].times
        recent = len(times) if times and times[-1] > now - self.window else 0
        return (recent >= self.free, recent, times[-1] if times else -math.inf)

    def _wait_after(self, count: int) -> float:
        if count < self.free:
            return 0.0
        return min(self.longest, self.first * 2 ** min(count - self.free, 32))

    @staticmethod
    def _keys(login, address) -> list[str]:
        # The login as the accounts' lookup folds it (one lower-case letter for each letter,
        # so "ADMİN" is "admin"), kept as a digest: a long login costs the table no more.
        # With an address: the address, and the login from that address.
        folded = "".join(letter.lower()[:1] for letter in str(login))
        digest = hashlib.sha256(folded.encode("utf-8", "surrogatepass")).hexdigest()
        keys = ["login:" + digest]
        if address:
            keys += ["address:" + str(address), f"pair:{digest}:{address}"]
        return keys

    def _slot(self, entries: list, now: float) -> float:
        # The next free turn of these keys: that of the furthest among those under throttle.
        throttled = [each for each in entries if len(each.times) >= self.free]
        return max(
            (max(now, each.slot) + self._wait_after(len(each.times)) for each in throttled),
            default=now,
        )

    def begin(self, login, address=None) -> float:
        """Counts one try of this login from this address as failed; the seconds it must wait
        before its password is checked, or REFUSED: answer it as refused, unchecked, at once.

        A login's turns taken by a guesser elsewhere do not keep out an address that has not
        failed that login within the window: its try waits the longest wait and is checked."""
        keys = self._keys(login, address)  # a long login takes long: the others' tries go on
        now = self.clock()
        with self.lock:
            entries = [self._recent(key, now) for key in keys]
            slot = self._slot(entries[:2], now)
            if slot - now > self.longest:
                fresh = address and not entries[2].times
                if not fresh or self._slot(entries[1:2], now) - now > self.longest:
                    return REFUSED
                slot = now + self.longest  # the login's turns stay as they were
                if len(entries[1].times) >= self.free:
                    entries[1].slot = slot
            else:
                for each in entries[:2]:
                    if len(each.times) >= self.free:
                        each.slot = slot
            for each in entries:
                each.times.append(now)
        return slot - now

    def succeeded(self, login, address=None) -> None:
        """The try that began so passed: it counts no more."""
        keys = self._keys(login, address)
        with self.lock:
            for key in keys:
                entry = self.failures.get(key)
                if entry and entry.times:
                    entry.times.pop()


api = Throttle()  # the API's Basic credentials
screen = Throttle()  # the login screen
