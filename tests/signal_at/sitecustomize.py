"""Loaded at interpreter start by a child whose PYTHONPATH names this folder: it raises a signal
in the process at one chosen instant, so that a test can stop a server at exactly that point of
its start instead of at whatever instant a timer hits.

QORVA_SIGNAL_AT  "module:Qualified.name" of the function, "module:print" for the module's prints
QORVA_SIGNAL_ON  "call" (before the function runs, the default) or "return" (once it returned)
QORVA_SIGNAL     the signal's name (default SIGINT)
QORVA_SIGNAL_HOLD  seconds that the calling thread then waits before it goes on (default 0)

The signal is raised once, at the first call. A call in the main thread raises it once one
scheduled run is going on (waited for up to a minute), when the scheduler runs; a call in
another thread at once: the process handles it in its main thread meanwhile.
"""

import builtins
import functools
import importlib.abc
import importlib.util
import inspect
import os
import signal
import sys
import threading
import time

_AT = os.environ.get("QORVA_SIGNAL_AT", "")
_ON = os.environ.get("QORVA_SIGNAL_ON", "call")
_SIGNAL = getattr(signal, os.environ.get("QORVA_SIGNAL", "SIGINT"))
_HOLD = float(os.environ.get("QORVA_SIGNAL_HOLD", "0"))
_raised = [False]


def _raise() -> None:
    if _raised[0]:
        return
    _raised[0] = True
    tasks = sys.modules.get("utils.library.tasks")
    scheduler = sys.modules.get("utils.library.jobscheduler")
    main = threading.current_thread() is threading.main_thread()
    if main and tasks is not None and scheduler is not None and scheduler.scheduler.running:
        deadline = time.monotonic() + 60
        while not tasks._running and time.monotonic() < deadline:
            time.sleep(0.05)
    print(f"signal_at: {_SIGNAL.name} at {_ON} of {_AT}", file=sys.stderr, flush=True)
    os.kill(os.getpid(), _SIGNAL)  # to the process, as from outside
    time.sleep(_HOLD)


def _wrapped(function):
    if inspect.iscoroutinefunction(function):

        @functools.wraps(function)
        async def wrapper(*args, **kwargs):
            if _ON == "call":
                _raise()
            result = await function(*args, **kwargs)
            if _ON == "return":
                _raise()
            return result

    else:

        @functools.wraps(function)
        def wrapper(*args, **kwargs):
            if _ON == "call":
                _raise()
            result = function(*args, **kwargs)
            if _ON == "return":
                _raise()
            return result

    return wrapper


def _patch(module) -> None:
    *path, name = _AT.split(":", 1)[1].split(".")
    owner = module
    for part in path:
        owner = getattr(owner, part)
    function = getattr(owner, name, None)
    if function is None and not path:
        function = getattr(builtins, name)  # a builtin as the module sees it
    setattr(owner, name, _wrapped(function))


class _AfterImport(importlib.abc.MetaPathFinder):
    """Patches the named module once it has run."""

    def __init__(self, name: str):
        self.name = name

    def find_spec(self, fullname, path, target=None):
        if fullname != self.name:
            return None
        sys.meta_path.remove(self)
        spec = importlib.util.find_spec(fullname)
        original = spec.loader.exec_module

        def exec_module(module):
            original(module)
            _patch(module)

        spec.loader.exec_module = exec_module
        return spec


if _AT:
    _module = _AT.split(":", 1)[0]
    if _module in sys.modules:
        _patch(sys.modules[_module])
    else:
        sys.meta_path.insert(0, _AfterImport(_module))
