"""One scheduler per database: the server that holds this lock runs the scheduled tasks.

Every server on a database may run its scheduler, whatever the files of its home say; before a
scheduled run the server makes sure that it holds a session advisory lock of the database, on a
connection of its own kept for that. Only one session holds it, so a slot runs once per
database. The lock goes with its session: when its holder stops or loses the connection, the
next slot of another server takes it.
"""

import threading

import psycopg

from utils.library.db_connections import SYSTEM, get_target

# Any constant of our own in PostgreSQL's bigint key space (the migrations use ...01).
KEY = 0x716F7276_61000002


class ScheduleLock:
    """The lock and the connection that holds it; `connect()` gives a new psycopg connection."""

    def __init__(self, connect=None):
        self._connect = connect or _system_connection
        self._connection = None
        self._mutex = threading.Lock()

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
            connection = self._connect()
            try:
                connection.autocommit = True
                # The session waits, idle, from one slot to the next: a time-out of idle
                # sessions (the role's, the database's) would end it, and the lock with it.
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

    def release(self) -> None:
        """Lets another server take the lock at once."""
        with self._mutex:
            self._close()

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
