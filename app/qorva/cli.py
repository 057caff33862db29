"""The `qorva` command."""

import argparse
import os
import sys
import traceback

from qorva import signals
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
    try:
        code = _main(argv)
        if signals.stop_asked():
            signals.ended()
    except BaseException:
        if not _runs_left():
            raise
        traceback.print_exc()
        code = 1
    if _runs_left():
        # Scheduled runs the stop gave up on would hold the interpreter's exit for as long as
        # they go on; they were named, the database is stopped, and the process ends here.
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(code)
    return code


def _runs_left() -> bool:
    tasks = sys.modules.get("utils.library.tasks")
    return tasks is not None and tasks.runs_left()


def _main(argv: list[str] | None) -> int:
    signals.install()  # before the words are read: a Ctrl+C from the first instant is ours
    try:
        arguments = parser().parse_args(argv)
    except KeyboardInterrupt:
        return 0  # stopped before anything was begun
    try:
        if arguments.command == "serve":
            from qorva.serve import serve

            serve(arguments.home, arguments.host, arguments.port, arguments.words)
        else:
            _migrate(arguments.home)
    except (QorvaError, OSError) as error:
        if arguments.command == "serve" and signals.stop_asked():
            return 0  # what failed was cut short by the stop
        print(f"qorva: {error}", file=sys.stderr, flush=True)
        return 2
    except KeyboardInterrupt:
        # A server is stopped by a signal, at whatever instant of its start it comes; a
        # migration that did not finish was interrupted.
        return 0 if arguments.command == "serve" else 130
    except Exception:
        if arguments.command == "serve" and signals.stop_asked():
            return 0  # a library that the stop interrupted raised an error of its own
        raise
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
