"""What a worker of a parallel run leaves running when it ends without its clean-up (killed,
out of memory, stopped by the controller on Ctrl+C) is stopped by the controller.

A worker's servers outlive it: the embedded PostgreSQL runs in a session of its own, and the
served applications are children that nothing stops once their parent is gone. The controller
finds them on this machine by what only that run's processes carry: the run's id and the
worker's name in the environment they inherited, or, for a PostgreSQL (which gets a bare
environment), a data folder under the worker's temporary folder, whose postmaster.pid names it.

Before a run (parallel or not) empties its temporary folder, it stops what tests of an earlier
run, killed whole, left working there, and clears the earlier run's worker logs; while it goes
on, a second run in the same folder is refused.
"""

import fcntl
import os
import shutil
import signal
import sys
import time
from pathlib import Path

import pytest

WAIT = 10.0  # seconds a process is given to end after SIGTERM (PostgreSQL: SIGINT) before SIGKILL


def _environment(pid: int) -> dict:
    try:
        raw = Path(f"/proc/{pid}/environ").read_bytes()
    except OSError:
        return {}
    pairs = (entry.split(b"=", 1) for entry in raw.split(b"\0") if b"=" in entry)
    return {key.decode(errors="replace"): value.decode(errors="replace") for key, value in pairs}


def _postmasters(folder: Path) -> list[int]:
    """The PostgreSQL servers still serving a data folder below `folder`."""
    found = []
    for lock in folder.glob("**/postmaster.pid"):
        try:
            pid = int(lock.read_text().split("\n", 1)[0])
            serving = Path(os.readlink(f"/proc/{pid}/cwd")) == lock.parent.resolve()
        except (OSError, ValueError):
            continue
        if serving:  # a server works in its data folder
            found.append(pid)
    return found


def left_behind(run: str, workers: set[str] | None, basetemp: Path) -> dict[int, int]:
    """The processes of the run `run` left by these workers (None: any), each with the signal
    that stops it."""
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        environment = _environment(int(entry.name))
        if environment.get("PYTEST_XDIST_TESTRUNUID") != run:
            continue
        if workers is None or environment.get("PYTEST_XDIST_WORKER") in workers:
            found[int(entry.name)] = signal.SIGTERM
    folders = [basetemp] if workers is None else [basetemp / f"popen-{name}" for name in workers]
    for folder in folders:
        for pid in _postmasters(folder):
            found[pid] = signal.SIGINT  # fast shutdown
    return found


def stop(processes: dict[int, int]) -> None:
    for pid, sig in processes.items():
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + WAIT
    waiting = set(processes)
    while waiting and time.monotonic() < deadline:
        waiting = {pid for pid in waiting if Path(f"/proc/{pid}").exists() and not _zombie(pid)}
        time.sleep(0.1)
    for pid in waiting:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _zombie(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


class Sweeper:
    """Registered in the controller of a parallel run."""

    def __init__(self, config):
        self.config = config
        self.run: str | None = None  # the run's id, as the workers got it

    @pytest.hookimpl(optionalhook=True)
    def pytest_configure_node(self, node):
        self.run = node.workerinput["testrunuid"]

    def _stop(self, workers):
        if self.run is None:
            return
        basetemp = self.config._tmp_path_factory.getbasetemp()
        found = left_behind(self.run, workers, basetemp)
        if found:
            stop(found)
            self.config.get_terminal_writer().line(
                f"stopped {len(found)} process(es) that a worker left running", yellow=True
            )

    @pytest.hookimpl(optionalhook=True)
    def pytest_handlecrashitem(self, crashitem, report):
        # The worker could not write it: its log (see conftest.py) ends before the test.
        folder = os.environ.get("QORVA_TEST_LOGS")
        if folder:
            with open(Path(folder) / f"{report.node.gateway.id}.log", "a", encoding="utf-8") as log:
                log.write(f"FAILED {crashitem} ({report.longrepr})\n")

    @pytest.hookimpl(optionalhook=True)
    def pytest_testnodedown(self, node, error):
        if error is not None:  # a worker that ended without finishing its session
            self._stop({node.gateway.id})

    @pytest.hookimpl(wrapper=True)
    def pytest_sessionfinish(self):
        try:
            return (yield)  # the workers are shut down
        finally:
            self._stop(None)


def _word_below(word: str, folder: str) -> bool:
    return word == folder or word.startswith(folder + os.sep)


def of_an_earlier_run(basetemp: Path) -> dict[int, int]:
    """The processes started by tests that still work in `basetemp` or name it: those of an
    earlier run killed whole, each with the signal that stops it. A PostgreSQL among them, left
    running while the next run makes its data folder anew at the same place, would take that
    server's socket and lock files away with it when it noticed its own were gone."""
    folder = str(basetemp.resolve())
    found = {pid: signal.SIGINT for pid in _postmasters(basetemp)}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) in (os.getpid(), *found):
            continue
        try:
            cwd = os.readlink(entry / "cwd")
            words = (entry / "cmdline").read_bytes().decode(errors="replace").split("\0")
        except OSError:
            continue
        named = _word_below(cwd, folder) or any(_word_below(word, folder) for word in words)
        # Started by a test (pytest names the running test to what it starts), not, say, a
        # reader of an earlier run's logs.
        if named and "PYTEST_CURRENT_TEST" in _environment(int(entry.name)):
            found[int(entry.name)] = signal.SIGTERM
    return found


def _hold_folder(config, basetemp: Path) -> None:
    """One run at a time in a temporary folder: a second would empty it under the first, and
    stop the first one's servers as left behind."""
    basetemp.parent.mkdir(parents=True, exist_ok=True)
    lock = open(basetemp.parent / f"{basetemp.name}.lock", "a")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        lock.close()
        raise pytest.UsageError(
            f"another run of the tests is using {basetemp}: wait until it ends"
        ) from None
    config.add_cleanup(lock.close)


@pytest.hookimpl(tryfirst=True)  # before the worker logs are opened (conftest.py)
def pytest_configure(config):
    if "PYTEST_XDIST_WORKER" in os.environ:
        return
    basetemp = config.option.basetemp
    if basetemp:
        _hold_folder(config, Path(basetemp).absolute())
    # Before this run empties its temporary folder.
    if basetemp and Path(basetemp).is_dir():
        found = of_an_earlier_run(Path(basetemp))
        if found:
            stop(found)
            print(
                f"stopped {len(found)} process(es) that an earlier run left running",
                file=sys.stderr,
            )
    # The logs of an earlier run's workers, which this one may not all write again, go: a log
    # kept for CI is one of this run.
    logs = os.environ.get("QORVA_TEST_LOGS")
    if logs and Path(logs).is_dir():
        for log in Path(logs).glob("*.log"):
            log.unlink()
        shutil.rmtree(Path(logs) / "failures", ignore_errors=True)
    if config.getoption("numprocesses", 0) and config.pluginmanager.hasplugin("xdist"):
        config.pluginmanager.register(Sweeper(config), "qorva-leftovers")
