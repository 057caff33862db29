"""The `qorva` command."""

import argparse
import os
import signal
import sys

from qorva.errors import QorvaError


def port_number(text: str) -> int:
    try:
        port = int(text)
    except ValueError:
        port = 0
    if not 1 <= port <= 65535:
        raise argparse.ArgumentTypeError(f"not a port number: {text}")
    return port


def parser() -> argparse.ArgumentParser:
    commands = argparse.ArgumentParser(prog="qorva", description="Qorva: data dashboards")
    sub = commands.add_subparsers(dest="command", required=True)

    serve = sub.add_parser("serve", help="serve the application")
    serve.add_argument("--home", default="var", help="installation folder (default: ./var)")
    serve.add_argument("--host", default="127.0.0.1", help="address to listen on")
    serve.add_argument("--port", type=port_number, default=8501, help="port to listen on")
    serve.add_argument(
        "words",
        nargs="*",
        choices=["runscheduleanyway"],
        help="runscheduleanyway: start the scheduler whatever its settings and .notask say",
    )

    migrate = sub.add_parser("migrate", help="apply the schema changes and stop")
    migrate.add_argument("--home", default="var", help="installation folder (default: ./var)")
    return commands


def main(argv: list[str] | None = None) -> int:
    code = _main(argv)
    tasks = sys.modules.get("utils.library.tasks")
    if tasks is not None and tasks.runs_left():
        # Scheduled runs the stop gave up on would hold the interpreter's exit for as long as
        # they go on; they were named, the database is stopped, and the process ends here.
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(code)
    return code


def _main(argv: list[str] | None) -> int:
    arguments = parser().parse_args(argv)
    # These unwind as an interruption (the application server takes over SIGINT and SIGTERM
    # while it runs), so what was started is stopped either way. SIGINT too has a handler of
    # ours: the event loop that the application server starts takes over Python's default one
    # and turns a Ctrl+C in its first instants into a cancelled start, which the framework
    # reports with a traceback.
    signal.signal(signal.SIGINT, _interrupt)
    signal.signal(signal.SIGTERM, _interrupt)
    signal.signal(signal.SIGHUP, _hang_up)
    try:
        if arguments.command == "serve":
            from qorva.serve import serve

            serve(arguments.home, arguments.host, arguments.port, arguments.words)
        else:
            _migrate(arguments.home)
    except (QorvaError, OSError) as error:
        print(f"qorva: {error}", file=sys.stderr, flush=True)
        return 2
    except KeyboardInterrupt:
        # A server is stopped by a signal, at whatever instant of its start it comes; a
        # migration that did not finish was interrupted.
        return 0 if arguments.command == "serve" else 130
    return 0


def _migrate(home_dir: str) -> None:
    from qorva import database, migrate
    from qorva.home import complete_secrets, prepare
    from qorva.serve import system_database

    home = prepare(home_dir, complete=False)
    with system_database(home) as url:
        complete_secrets(home, lambda: database.enciphered_texts(url))
        for name in migrate.apply(url):
            print(f"applied {name}")


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def _hang_up(signum, frame):
    # A closed terminal or SSH session stops us as SIGTERM does, through whoever handles SIGTERM
    # at the moment: the application server while it runs (a quiet shutdown), else _interrupt.
    signal.raise_signal(signal.SIGTERM)
