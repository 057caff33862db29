"""The signals that stop `qorva`: Ctrl+C (SIGINT), SIGTERM and SIGHUP.

Each unwinds as an interruption, so that what was started is stopped either way; the application
server takes over SIGINT and SIGTERM while it runs. A stop asked for is also remembered: a
library that catches the interruption in the middle of its work (and raises an error of its
own instead, or none) must not make the process go on as if no one had asked.
"""

import signal

_asked: list[int] = []


def install() -> None:
    # SIGINT too gets a handler of ours: the event loop that the application server starts takes
    # over Python's default one, and turns a Ctrl+C in its first instants into a cancelled
    # start, which the framework reports with a traceback.
    signal.signal(signal.SIGINT, _interrupt)
    signal.signal(signal.SIGTERM, _interrupt)
    signal.signal(signal.SIGHUP, _hang_up)


def stop_asked() -> bool:
    return bool(_asked)


def _interrupt(signum, frame):
    _asked.append(signum)
    raise KeyboardInterrupt


def _hang_up(signum, frame):
    # A closed terminal or SSH session stops us as SIGTERM does, through whoever handles SIGTERM
    # at the moment: the application server while it runs (a quiet shutdown), else _interrupt.
    signal.raise_signal(signal.SIGTERM)
