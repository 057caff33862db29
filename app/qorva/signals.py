"""The signals that stop `qorva`: Ctrl+C (SIGINT), SIGTERM and SIGHUP.

Each unwinds as an interruption, so that what was started is stopped either way; the application
server takes over SIGINT and SIGTERM while it runs. A stop asked for is also remembered: a
library that catches the interruption in the middle of its work (and raises an error of its
own instead, or none) must not make the process go on as if no one had asked.

While the libraries start (their imports, their threads, the server's set-up of its event
loop) a stop is held: an interruption raised at any instruction of theirs can leave them
half-made, such as a thread started and not yet counted by the pool that owns it, which then
holds the interpreter's exit forever. A held stop is raised where the hold ends, or handed to
the application server once it has its own handlers (`hand_on`); a second signal meanwhile
interrupts at once.

A stop that comes while the interpreter runs a finalizer (an object's __del__, as the collector
or the last reference to it goes, at any instruction) cannot unwind anything: the interpreter
prints the interruption as an error it ignores, and goes on. Such a stop says nothing; it is
remembered as any other, and raised where the next hold ends.
"""

import atexit
import contextlib
import os
import signal
import sys
from collections.abc import Iterator

_asked: list[int] = []
_holds = [0]
_handed = [False]  # whether a held stop went to the application server (hand_on)
_hooks: list = []  # the hook for errors that nothing can catch that was there before ours


class StopAsked(KeyboardInterrupt):
    """The interruption that a stop raises: caught wherever a KeyboardInterrupt is. Of a class
    of its own because the interpreter takes a KeyboardInterrupt itself that leaves code run
    from a text (a library's generated code: exec, eval) for a Ctrl+C nobody handled, and at
    its exit kills the process with SIGINT, whatever the status that the stop ended with."""


def install() -> None:
    # SIGINT too gets a handler of ours: the event loop that the application server starts takes
    # over Python's default one, and turns a Ctrl+C in its first instants into a cancelled
    # start, which the framework reports with a traceback.
    signal.signal(signal.SIGINT, _interrupt)
    signal.signal(signal.SIGTERM, _interrupt)
    signal.signal(signal.SIGHUP, _hang_up)
    if sys.unraisablehook is not _unraisable:
        _hooks[:] = [sys.unraisablehook]
        sys.unraisablehook = _unraisable


def stop_asked() -> bool:
    return bool(_asked)


@contextlib.contextmanager
def held() -> Iterator[None]:
    """The body runs to its end whatever stop comes meanwhile (unless asked twice); a stop
    asked before or during it is raised as an interruption once it has ended."""
    _holds[0] += 1
    try:
        yield
    finally:
        _holds[0] -= 1
    if _asked:
        raise StopAsked


def hand_on() -> None:
    """A stop held until now goes to whoever handles the signal now: the application server,
    once it has its handlers, shuts down as it does for a signal of its own.

    From then on, the signals that reach us in the hold came through the server: it gives
    every one it caught back as it gives its handlers back, in the middle of its own end, where
    an interruption would only cut that end short. They are held too."""
    _handed[0] = True
    if _asked:
        signal.raise_signal(_asked[0])


def ended() -> None:
    """Once the process has stopped what it started: a stop asked again (a hurried user's
    Ctrl+C, pressed until the process is gone) ends it at once, with the status of the stop,
    while the interpreter waits for threads someone left going; then, as the interpreter ends,
    it is ignored. It would otherwise find the default handlers that the interpreter puts back
    at its very end, and end the process by the signal, with no status of its own."""
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _end_now)
    atexit.register(_ignore_stops)  # the interpreter calls it once every thread has ended


def _end_now(signum, frame):
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(0)


def _ignore_stops() -> None:
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.SIG_IGN)


def _interrupt(signum, frame):
    _asked.append(signum)
    if _holds[0] and (len(_asked) == 1 or _handed[0]):
        return
    raise StopAsked


def _unraisable(unraisable) -> None:
    if isinstance(unraisable.exc_value, StopAsked):
        return  # remembered in _asked
    _hooks[0](unraisable)


def _hang_up(signum, frame):
    # A closed terminal or SSH session stops us as SIGTERM does, through whoever handles SIGTERM
    # at the moment: the application server while it runs (a quiet shutdown), else _interrupt.
    signal.raise_signal(signal.SIGTERM)
