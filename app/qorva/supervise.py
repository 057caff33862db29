"""Watching the system database while the server runs.

Every few seconds the watcher asks the database for an answer. The embedded server, when it has
stopped, is started again on the same socket, so the address the pages know stays good; each
stop and start is one line in the server's output. While the embedded database does not
answer, `/_stcore/health` answers 503 "not ok", so that whoever watches the server sees it.
"""

import contextlib
import sys
import threading

from sqlalchemy.engine import URL

from qorva import database
from qorva.embedded import EmbeddedPostgres
from qorva.errors import QorvaError

INTERVAL = 2.0  # seconds between two looks
PROBE_TIMEOUT = 5  # seconds a connection may take
NOT_OK = "not ok: the system database does not answer"


def say(line: str) -> None:
    print(f"qorva: {line}", file=sys.stderr, flush=True)


class Watcher:
    """`Watcher(url, embedded).start()` watches until `.stop()`; `.reachable` tells the last look."""

    def __init__(self, url: URL, embedded: EmbeddedPostgres | None = None):
        self.url = url
        self.embedded = embedded
        self.reachable = True
        self._stopping = threading.Event()
        self._thread = threading.Thread(
            target=self._watch, name="qorva-database-watch", daemon=True
        )

    def start(self) -> "Watcher":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stopping.set()
        if self._thread.is_alive():
            self._thread.join()

    def _watch(self) -> None:
        while not self._stopping.wait(INTERVAL):
            self.look()

    def look(self) -> None:
        """Starts a stopped embedded server again, then sees whether the database answers."""
        if self.embedded is not None and not self.embedded.running():
            say("the embedded PostgreSQL stopped; starting it again")
            try:
                self.embedded.restart()
                say("the embedded PostgreSQL runs again")
            except (QorvaError, OSError) as error:  # the watch goes on, and tries again
                say(f"the embedded PostgreSQL did not start again: {error}")
        if self.embedded is not None:
            self.embedded.rotate_log()
        try:
            database.check(self.url, PROBE_TIMEOUT)
            answered = True
        except QorvaError as error:
            answered = False
            if self.reachable:
                say(str(error))
        if answered and not self.reachable:
            say(f"the database at {database.describe(self.url)} answers again")
        self.reachable = answered


def report_in_health(watcher: Watcher) -> None:
    """The framework's health address answers not ok while the watcher sees no database."""
    from streamlit.runtime import Runtime

    ready = Runtime.is_ready_for_browser_connection.fget

    async def ready_with_database(runtime) -> tuple[bool, str]:
        ok, message = await ready(runtime)
        if ok and not watcher.reachable:
            return False, NOT_OK
        return ok, message

    Runtime.is_ready_for_browser_connection = property(ready_with_database)


@contextlib.contextmanager
def watching(url: URL, embedded: EmbeddedPostgres | None = None):
    """Watches the database while the body runs; an embedded one's state reaches the health
    address."""
    watcher = Watcher(url, embedded)
    if embedded is not None:
        # The browser asks the health address before it connects: with an outside database, its
        # pages stay reachable to say that the database does not answer. The embedded server is
        # ours to bring back, and one that does not come back is the server's failure.
        report_in_health(watcher)
    watcher.start()
    try:
        yield watcher
    finally:
        watcher.stop()
