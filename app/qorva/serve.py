"""`qorva serve`: prepares the installation, its database, and runs the application server."""

import contextlib
import ctypes
import gc
import importlib
import logging
import os
import socket
import sys
import warnings
from collections.abc import Iterator
from pathlib import Path

from sqlalchemy.engine import URL

from qorva import database, migrate, signals, supervise
from qorva.embedded import EmbeddedPostgres
from qorva.errors import QorvaError
from qorva.home import Home, complete_secrets, prepare

APP = Path(__file__).resolve().parent.parent
MAIN_SCRIPT = APP / "main.py"

# Loaded before the first session, then frozen out of the collector's reach.
HEAVY_LIBRARIES = ("pandas", "pyarrow", "sqlalchemy", "streamlit", "altair", "st_aggrid")

# Every script run is a thread of its own, and the C library gives threads memory pools of
# their own, up to eight a core; the free space each pool keeps is not reused by the others,
# so the server's memory grew run after run with the same data in use. Two pools are enough
# for one interpreter lock. MALLOC_ARENA_MAX in the environment still decides when it is set.
ALLOCATOR_POOLS = 2
M_ARENA_MAX = -8  # the C library's option number


# Seconds that a stop gives the scheduled runs still going, unless the setting says otherwise.
STOP_GRACE_SETTING = "sys_task_stop_grace"
STOP_GRACE = 30.0


def serve(home_dir: str, host: str, port: int, words: list[str] | None = None) -> None:
    limit_allocator_pools()
    home = prepare(home_dir, complete=False)
    check_port(host, port)
    with system_database(home) as url:
        # The database's driver, cut short in the middle of a statement, leaves its connection
        # in the middle of it and complains of that on the output as it cleans up.
        with signals.held():
            complete_secrets(home, lambda: database.enciphered_texts(url))
            migrate.apply(url)
        try:
            run_streamlit(home, url, host, port, words or [])
        finally:
            stop_scheduler()  # before the database stops: the runs given time may still use it


def stop_scheduler() -> list:
    """Stops the scheduler, so that no run starts any more, then waits for the scheduled runs
    still going, up to the stop grace (setting sys_task_stop_grace); gives those left
    unfinished, each said in a line and in the task log."""
    jobscheduler = sys.modules.get("utils.library.jobscheduler")
    if jobscheduler is None:
        return []
    from utils.library import schedule_lock, tasks

    try:
        jobscheduler.scheduler_shutdown(False)
        try:
            unfinished = tasks.finish_runs(stop_grace())
        except KeyboardInterrupt:  # a second Ctrl+C: no more waiting
            unfinished = tasks.finish_runs(0)
    except Exception as error:  # a failed stop still lets the server end
        print(f"qorva: the scheduler did not stop cleanly: {error}", file=sys.stderr, flush=True)
        unfinished = tasks.finish_runs(0)  # no run left behind keeps the process alive
    for schedule_id, task_name in unfinished:
        print(
            f"qorva: the task {task_name} (schedule {schedule_id}) did not end within the stop "
            f"grace ({STOP_GRACE_SETTING}) and is stopped with the server",
            file=sys.stderr,
            flush=True,
        )
    schedule_lock.schedules.release()
    return unfinished


def stop_grace() -> float:
    """The setting's seconds, when it is a number not below zero; else the default."""
    try:
        from utils.library.param import get_Param

        seconds = float(str(get_Param(STOP_GRACE_SETTING, STOP_GRACE)).strip())
    except Exception:  # not a number, or the database does not answer
        return STOP_GRACE
    return seconds if 0 <= seconds < float("inf") else STOP_GRACE


def limit_allocator_pools() -> None:
    """Before any other thread starts: later threads share the pools already made."""
    if "MALLOC_ARENA_MAX" in os.environ:
        return
    mallopt = getattr(ctypes.CDLL(None), "mallopt", None)  # not every C library has it
    if mallopt is not None:
        mallopt(M_ARENA_MAX, ALLOCATOR_POOLS)


@contextlib.contextmanager
def system_database(home: Home) -> Iterator[URL]:
    """The user's own server when the secrets name one, else the embedded one while in use;
    watched meanwhile."""
    url = database.configured_url(home.secrets, str(home.secrets_file))
    if url is not None:
        database.check(url)
        with supervise.watching(url):
            yield url
        return
    with EmbeddedPostgres(home.path) as embedded, supervise.watching(embedded.url, embedded):
        yield embedded.url


def check_port(host: str, port: int) -> None:
    """Fails before anything starts when the address cannot be bound."""
    try:
        family, kind, protocol, _, address = socket.getaddrinfo(
            host, port, type=socket.SOCK_STREAM
        )[0]
    except socket.gaierror as error:
        raise QorvaError(f"cannot serve on {host}: {error.strerror}") from None
    with socket.socket(family, kind, protocol) as probe:
        # As the server itself will: a port left in TIME_WAIT is free.
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(address)
        except OSError as error:
            raise QorvaError(f"port {port} on {host} is not free: {error.strerror}") from None


def run_streamlit(home: Home, url: URL, host: str, port: int, words: list[str]) -> None:
    os.environ["QORVA_DATABASE_URL"] = database.as_text(url)
    os.environ["QORVA_HOME"] = str(home.path)
    os.chdir(home.path)

    from streamlit import config
    from streamlit.web import bootstrap

    flags = {
        "server.address": host,
        "server.port": port,
        "server.headless": True,
        "browser.gatherUsageStats": False,
        "logger.hideWelcomeMessage": True,  # the address is said once, in our line
    }
    # Settled before the add-ons load, so the configuration is read once, with our flags.
    config._main_script_path = str(MAIN_SCRIPT)
    bootstrap.load_config_options(flag_options=flags)
    # A stop asked while the libraries start is raised once they have (signals.held), or
    # before: asked earlier, and caught by a library on its way.
    with signals.held(), no_run_context_warning():
        preload()
        start_scheduler()
        from qorva import api

        api.start_if_enabled()  # the HTTP API beside the server, when sys_api_start says so
        import web
    shown = "127.0.0.1" if host in ("", "0.0.0.0") else f"[{host}]" if ":" in host else host
    base = (config.get_option("server.baseUrlPath") or "").strip("/")
    print(f"Qorva: http://{shown}:{port}{'/' + base if base else ''}", flush=True)
    # The application's entry names the pages at the addresses a pages folder gives them, and
    # the application adds our routes (the login cookie's) to the framework's own.
    from streamlit.web.server.starlette.starlette_server import UvicornRunner

    app = web.app if MAIN_SCRIPT == APP / "main.py" else web.application(MAIN_SCRIPT)
    try:
        # Until the server has its own handlers (then a stop held meanwhile is handed on to it,
        # in web.py), and once it has given them back: it raises the signal again once done.
        with signals.held():
            # The page scripts see the same command-line words (runscheduleanyway) as the
            # start-up; its watchers of the configuration files start threads of their own.
            bootstrap._prepare_asgi_app_run_context(str(MAIN_SCRIPT), words, flags)
            UvicornRunner(app).run()
    except KeyboardInterrupt:
        # That ends the run as a stop asked for, not as an interruption. A second stop that came
        # before the server had its handlers may have cut short the making of its event loop:
        # the half-made objects it leaves complain as they go, and say nothing of use.
        sys.unraisablehook = lambda unraisable: None
        warnings.simplefilter("ignore", RuntimeWarning)


def start_scheduler() -> None:
    """Imports the scheduler, which starts it when its settings ask for it, so that schedules run
    before anyone opens a page. A scheduler that cannot start leaves the server running."""
    try:
        importlib.import_module("utils.library.jobscheduler")
    except Exception as error:
        print(f"qorva: the scheduler did not start: {error}", file=sys.stderr, flush=True)
        from utils.library.syslog import savelog

        savelog("sys", pType="error", pClass=__file__, pDef="start_scheduler", pMessage=str(error))


@contextlib.contextmanager
def no_run_context_warning() -> Iterator[None]:
    """Add-ons ask for a script run while they load (the grid's, the editor's, whoever imports
    them first: the libraries, the scheduler's tasks, the API); at start-up there is none,
    rightly, and the framework's warning about it says nothing to the person who started us."""
    quiet = logging.getLogger("streamlit.runtime.scriptrunner_utils.script_run_context")
    level = quiet.level
    quiet.setLevel(logging.ERROR)
    try:
        yield
    finally:
        quiet.setLevel(level)


def preload() -> None:
    """Imports the large libraries now and freezes them.

    The framework collects garbage after script runs; with these frozen a collection walks only
    what the sessions made, instead of holding the interpreter for hundreds of milliseconds.
    """
    for name in HEAVY_LIBRARIES:
        importlib.import_module(name)
    from utils.library import access_gate, charts, grid

    grid.install()  # every AgGrid call, generated or hand-written, goes through the adapter
    charts.install()  # the framework's own charts skip the chart library's schema checks
    access_gate.install()  # callbacks and fragments ask the page's access check again
    gc.collect()
    gc.freeze()
