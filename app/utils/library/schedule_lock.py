"""One scheduler per database, and one run per scheduled slot.

Every server on a database may run its scheduler, whatever the files of its home say; before a
scheduled run the server makes sure that it holds a session advisory lock of the database, on a
connection of its own kept for that. Only one session holds it, so the slots run on one server.
The lock goes with its session: when its holder stops or loses the connection, the next slot of
another server takes it.

That hand-over can fall on the very slot that the holder is starting. So a slot is also claimed
before it runs, on the lock's session: a row of tasks_schedule_claims for the schedule and the
time the slot was scheduled for (`SlotExecutor` tells each run its slot). The first claim wins;
a server whose session was lost meanwhile claims nothing, or finds the slot taken.
"""

import concurrent.futures
import os
import socket
import threading
import time

import psycopg
from apscheduler.executors.pool import BasePoolExecutor

from utils.library.db_connections import SYSTEM, get_target

# Any constant of our own in PostgreSQL's bigint key space (the migrations use ...01).
KEY = 0x716F7276_61000002
CLAIM = (
    "insert into tasks_schedule_claims (tasks_schedule_id, slot, server) values (%s, %s, %s) "
    "on conflict do nothing returning 1"
)
CLAIMS_KEPT = "1 day"
PRUNE_EVERY = 3600.0  # seconds


class ScheduleLock:
    """The lock and the connection that holds it; `connect()` gives a new psycopg connection."""

    def __init__(self, connect=None):
        self._connect = connect or _system_connection
        self._connection = None
        self._mutex = threading.Lock()
        self._pruned = float("-inf")
        self.server = f"{socket.gethostname()}:{os.getpid()}"

    def held(self) -> bool:
        """Whether this process holds the lock: taken now if nobody does. A database that does
        not answer raises, as the run it guards would."""
        with self._mutex:
            if self._connection is not None:
                try:
                    self._connection.execute("select 1")
                    return True
                except psycopg.Error:
                    self._close()  # the session, and the lock with it, is gone
            return self._take()

    def claim(self, schedule_id: int, slot) -> bool:
        """Whether this process runs the slot of `schedule_id` scheduled for `slot` (a time with
        its zone): it holds the lock and no other server claimed that slot first. A session
        found gone is taken anew once; a database that does not answer raises."""
        with self._mutex:
            for last_try in (False, True):
                if self._connection is None and not self._take():
                    return False
                try:
                    claimed = self._connection.execute(
                        CLAIM, (schedule_id, slot, self.server)
                    ).fetchone()
                    break
                except psycopg.Error:
                    self._close()
                    if last_try:
                        raise
            if time.monotonic() - self._pruned > PRUNE_EVERY:
                self._prune()
            return claimed is not None

    def _prune(self) -> None:
        # The claim stands either way: a prune that fails is tried again at the next slot.
        try:
            self._connection.execute(
                f"delete from tasks_schedule_claims where slot < now() - interval '{CLAIMS_KEPT}'"
            )
            self._pruned = time.monotonic()
        except psycopg.Error:
            pass

    def release(self) -> None:
        """Lets another server take the lock at once."""
        with self._mutex:
            self._close()

    def _take(self) -> bool:
        connection = self._connect()
        try:
            connection.autocommit = True
            # The session waits, idle, from one slot to the next: a time-out of idle sessions
            # (the role's, the database's) would end it, and the lock with it.
            connection.execute("set idle_session_timeout = 0")
            taken = connection.execute("select pg_try_advisory_lock(%s)", (KEY,)).fetchone()
        except BaseException:
            connection.close()
            raise
        if taken[0]:
            self._connection = connection
            return True
        connection.close()
        return False

    def _close(self) -> None:
        connection, self._connection = self._connection, None
        if connection is not None:
            try:
                connection.close()  # ending the session releases the lock
            except psycopg.Error:
                pass


def _system_connection():
    # With the system database's address and the engine's own reading of it, outside its pool.
    engine = get_target(SYSTEM).engine
    arguments, options = engine.dialect.create_connect_args(engine.url)
    return psycopg.connect(*arguments, **options)


schedules = ScheduleLock()


# -- the slot of a run ---------------------------------------------------------------------------

_slot = threading.local()


def current_slot():
    """The time that the scheduled run going on in this thread was scheduled for, or None
    outside one."""
    return getattr(_slot, "time", None)


def _for_slot(run_job, job, store, run_times, logger_name):
    # The jobs coalesce missed times: a submission is one slot, its last time.
    _slot.time = run_times[-1]
    try:
        return run_job(job, store, run_times, logger_name)
    finally:
        _slot.time = None


class _SlotThreads(concurrent.futures.ThreadPoolExecutor):
    """The pool that the scheduler's executor submits run_job(job, store, run_times, logger) to."""

    def submit(self, run_job, /, *arguments):
        return super().submit(_for_slot, run_job, *arguments)


class SlotExecutor(BasePoolExecutor):
    """The scheduler's threads (ten, as its default executor has), telling each run its slot."""

    def __init__(self, max_workers=10):
        super().__init__(_SlotThreads(int(max_workers)))
