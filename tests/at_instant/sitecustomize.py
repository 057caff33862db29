"""Loaded at interpreter start by a child whose PYTHONPATH names this folder: it acts in the
process at one chosen instant (raises a signal, or runs a line of code), so that a test can
stop or harm a server at exactly that point instead of at whatever instant a timer hits.

QORVA_AT         "module:Qualified.name" of the function, "module:print" for the module's prints
QORVA_AT_ON      "call" (before the function runs, the default) or "return" (once it returned)
QORVA_AT_SIGNAL  the signal to raise (default SIGINT), unless
QORVA_AT_DO      Python code to run instead, with the wrapped function's result as `result`
QORVA_AT_HOLD    seconds that the calling thread then waits before it goes on (default 0)
QORVA_AT_ARMED   a path: calls before that file exists pass by as if nothing were there

It acts once, at the first call (once armed). A signal raised in the main thread is raised once
one scheduled run is going on (waited for up to a minute), when the scheduler runs; from another
thread at once: the process handles it in its main thread meanwhile.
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

_AT = os.environ.get("QORVA_AT", "")
_ON = os.environ.get("QORVA_AT_ON", "call")
_SIGNAL = getattr(signal, os.environ.get("QORVA_AT_SIGNAL", "SIGINT"))
_DO = os.environ.get("QORVA_AT_DO")
_HOLD = float(os.environ.get("QORVA_AT_HOLD", "0"))
_ARMED = os.environ.get("QORVA_AT_ARMED")
_done = [False]
_once = threading.Lock()


def _act(result=None) -> None:
    with _once:
        if _done[0] or (_ARMED and not os.path.exists(_ARMED)):
            return
        _done[0] = True
    if _DO:
        print(f"at_instant: {_ON} of {_AT}", file=sys.stderr, flush=True)
        exec(_DO, {"result": result})
    else:
        _signal()
    time.sleep(_HOLD)


def _signal() -> None:
    tasks = sys.modules.get("utils.library.tasks")
    scheduler = sys.modules.get("utils.library.jobscheduler")
    main = threading.current_thread() is threading.main_thread()
    if main and tasks is not None and scheduler is not None and scheduler.scheduler.running:
        deadline = time.monotonic() + 60
        while not tasks._running and time.monotonic() < deadline:
            time.sleep(0.05)
    print(f"at_instant: {_SIGNAL.name} at {_ON} of {_AT}", file=sys.stderr, flush=True)
    os.kill(os.getpid(), _SIGNAL)  # to the process, as from outside


def _wrapped(function):
    if inspect.iscoroutinefunction(function):

        @functools.wraps(function)
        async def wrapper(*args, **kwargs):
            if _ON == "call":
                _act()
            result = await function(*args, **kwargs)
            if _ON == "return":
                _act(result)
            return result

    else:

        @functools.wraps(function)
        def wrapper(*args, **kwargs):
            if _ON == "call":
                _act()
            result = function(*args, **kwargs)
            if _ON == "return":
                _act(result)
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
