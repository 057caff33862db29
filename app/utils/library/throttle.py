"""Failed sign-ins slow down the next ones, per login and per address.

Each try counts as a failure from the moment it starts (so tries sent side by side count too)
until it succeeds. Past `free` failures of one key in the last `window` seconds, the next try
waits, twice as long each time, never longer than `longest`: a guesser gets a few tries a
minute, and the account's owner waits a few seconds at worst, never locked out.
"""

import hashlib
import threading
import time
from collections import OrderedDict, deque

WINDOW = 60.0
FREE = 10
FIRST_WAIT = 0.25
LONGEST_WAIT = 4.0
KEYS = 8192  # the keys followed at once; the quietest go first
KEPT = 32  # the failures kept per key: more would not make the wait longer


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
        self.failures: OrderedDict[str, deque] = OrderedDict()
        self.lock = threading.Lock()

    def _recent(self, key: str, now: float) -> deque:
        times = self.failures.get(key)
        if times is None:
            times = self.failures[key] = deque(maxlen=KEPT)
            while len(self.failures) > self.size:
                self.failures.popitem(last=False)
        else:
            self.failures.move_to_end(key)
        while times and times[0] <= now - self.window:
            times.popleft()
        return times

    def _wait_after(self, count: int) -> float:
        if count < self.free:
            return 0.0
        return min(self.longest, self.first * 2 ** min(count - self.free, 32))

    @staticmethod
    def _keys(login, address) -> list[str]:
        # The login as the accounts' lookup folds it (one lower-case letter for each letter,
        # so "ADMİN" is "admin"), kept as a digest: a long login costs the table no more.
        folded = "".join(letter.lower()[:1] for letter in str(login))
        digest = hashlib.sha256(folded.encode("utf-8", "surrogatepass")).hexdigest()
        keys = ["login:" + digest]
        if address:
            keys.append("address:" + str(address))
        return keys

    def begin(self, login, address=None) -> float:
        """Counts one try of this login from this address as failed; the seconds it must wait
        before its password is checked."""
        now = self.clock()
        with self.lock:
            counts = []
            for key in self._keys(login, address):
                times = self._recent(key, now)
                counts.append(len(times))
                times.append(now)
        return self._wait_after(max(counts))

    def succeeded(self, login, address=None) -> None:
        """The try that began so passed: it counts no more."""
        with self.lock:
            for key in self._keys(login, address):
                times = self.failures.get(key)
                if times:
                    times.pop()


api = Throttle()  # the API's Basic credentials
screen = Throttle()  # the login screen
