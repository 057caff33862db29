"""The task runner: tasks run by name, by schedule, or described for the API.

A task's code is the body of a function whose parameter list is the task's parameters text;
what the body returns is the run's result:

    parameters  "cliente, dias=7"
    code        "rows = Db('select ...', {'c': cliente}).execute()\\nreturn len(rows)"
    run_qorva_task("relatorio", cliente=3)           # -> the number of rows

`source` (who asked: "app", "api", "scheduler") and `current_user` (the caller's login, or None)
are at hand in the body without being declared; `Db` and the public helpers of
utils.library.common are too. A run uses the committed code and parameters; a test run (the
session flag run_test_mode, set by the task page around its test button) uses the drafts.

A schedule's `parametersvalues` is a JSON object whose members are passed by name. Scheduled
runs are skipped while the schedule is inactive or the time falls into a blocked window of
blocked_windows.json (kept by the task page): for each weekday "0" (Monday) to "6" a list of
{"start": "HH:MM", "end": "HH:MM"}; an end before the start runs past midnight, and the part
after midnight belongs to the day the window starts on. A window's end is not blocked, and a
window whose start equals its end blocks nothing.

Every run, skip and failure is written with savelog to the area "task".

The scheduler's jobs call `run_scheduled`: a slot runs only on the server that runs the
database's schedules, and once per database even when that server changes at its instant
(utils.library.schedule_lock); the runs still going are known, so that a stop can give them a
bounded time (`finish_runs`).
"""

import ast
import builtins
import inspect
import json
import keyword
import linecache
import re
import threading
import time
from datetime import datetime
from pathlib import Path

from utils.library import common, resources, schedule_lock
from utils.library.crypt import plain_code
from utils.library.db import Db
from utils.library.syslog import savelog

__all__ = [
    "run_qorva_task",
    "run_qorva_task_schedule",
    "run_scheduled",
    "generate_qorva_task_proc",
    "TaskError",
]

BLOCKED_FILE = "blocked_windows.json"
DAY_LABELS = ("Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado", "Domingo")
_TIME = re.compile(r"([01]\d|2[0-3]):[0-5]\d")
_TASK_COLUMNS = "id, name, active, api, command, tmpcommand, parameters, tmpparameters"


class TaskError(RuntimeError):
    """A task that cannot run: unknown, inactive, without code, or with bad parameters."""


# -- reading -------------------------------------------------------------------------------------


def _records(frame) -> list[dict]:
    plain = frame.astype(object).where(frame.notna(), None)
    return plain.to_dict(orient="records")


def _first_given(*values):
    return next((value for value in values if value is not None), None)


def _task_by_name(name) -> dict | None:
    rows = _records(
        Db(
            f"select {_TASK_COLUMNS} from tasks where name = :name "
            "order by coalesce(active, false) desc, id limit 1",
            {"name": str(name)},
        ).execute()
    )
    return rows[0] if rows else None


def _task_by_id(id) -> dict | None:
    rows = _records(Db(f"select {_TASK_COLUMNS} from tasks where id = :id", {"id": id}).execute())
    return rows[0] if rows else None


# -- the session ---------------------------------------------------------------------------------


def _session():
    """The browser session's state when called from a page run, else None."""
    try:
        from streamlit.runtime.scriptrunner import get_script_run_ctx
    except ImportError:
        return None
    if get_script_run_ctx(suppress_warning=True) is None:
        return None
    import streamlit as st

    return st.session_state


def _test_run() -> bool:
    state = _session()
    if state is None:
        return False
    flag = state.get("run_test_mode", False)
    return flag is True or str(flag).strip().lower() == "true"


def _session_login():
    state = _session()
    user = state.get("user_data") if state is not None else None
    return user.get("login") if isinstance(user, dict) else None


# -- building ------------------------------------------------------------------------------------


def _function_name(name) -> str:
    text = str(name or "")
    return text if text.isidentifier() and not keyword.iskeyword(text) else "task"


def _parameter_list(parameters, name) -> ast.arguments:
    """The parameters text as a function's parameter list, and nothing else."""
    text = "" if parameters is None else str(parameters).strip()
    try:
        tree = ast.parse(f"def _({text}):\n    pass\n")
    except SyntaxError as error:
        raise TaskError(
            f"Os parâmetros da tarefa {name!r} não são uma lista de parâmetros: {error.msg}"
        ) from None
    [head, *rest] = tree.body
    if rest or not isinstance(head, ast.FunctionDef) or len(head.body) != 1:
        raise TaskError(f"Os parâmetros da tarefa {name!r} não são uma lista de parâmetros")
    return head.args


def _syntax(name, error: SyntaxError) -> TaskError:
    return TaskError(f"O código da tarefa {name!r} tem erro na linha {error.lineno}: {error.msg}")


def _compile(name, parameters, code):
    """(code object of the module that defines the function, its name, its docstring)."""
    filename = f"<tarefa {name}>"
    try:
        body = ast.parse(code, filename=filename)
    except SyntaxError as error:
        raise _syntax(name, error) from None
    function = ast.FunctionDef(
        name=_function_name(name),
        args=_parameter_list(parameters, name),
        body=body.body or [ast.Pass()],
        decorator_list=[],
        returns=None,
        type_comment=None,
        type_params=[],
        lineno=1,
        col_offset=0,
    )
    module = ast.fix_missing_locations(ast.Module(body=[function], type_ignores=[]))
    try:
        compiled = compile(module, filename, "exec")
    except SyntaxError as error:
        raise _syntax(name, error) from None
    # Tracebacks of the task show its own lines.
    lines = code.splitlines(keepends=True)
    linecache.cache[filename] = (len(code), None, lines, filename)
    return compiled, function.name, ast.get_docstring(function)


def _namespace() -> dict:
    names = {"__builtins__": builtins, "__name__": "qorva_task"}
    names.update({name: getattr(common, name) for name in common.__all__})
    names["Db"] = Db
    return names


# -- running -------------------------------------------------------------------------------------


def _log(message, data=None, error=False, where="run_qorva_task"):
    savelog(
        "task",
        pType="error" if error else None,
        pClass=__file__,
        pDef=where,
        pMessage=message,
        pData=data,
    )


def _fail(message, where="run_qorva_task"):
    _log(message, error=True, where=where)
    raise TaskError(message)


def _run(task: dict, source, params: dict, test: bool):
    name = task["name"]
    if task["active"] is not True:
        _fail(f"A tarefa {name!r} não está ativa")
    stored, parameters = task["command"], task["parameters"]
    if test:  # the drafts where there are any
        stored = _first_given(task["tmpcommand"], stored)
        parameters = _first_given(task["tmpparameters"], parameters)
    if stored is None:
        _fail(f"A tarefa {name!r} não tem código publicado")
    try:
        code = plain_code(stored)
        compiled, function_name, _ = _compile(name, parameters, code)
    except Exception as error:
        _fail(f"A tarefa {name!r} não pôde ser preparada: {error}")

    params = dict(params)
    current_user = params.pop("current_user", None)
    if current_user is None:
        current_user = _session_login()
    namespace = _namespace()
    namespace.update(source=source, current_user=current_user)
    what = f"{name} ({source}{', teste' if test else ''})"
    # Only the names of the values: they may hold what the log should not keep.
    _log(f"Executando tarefa {what}", data=", ".join(sorted(params)))
    started = time.perf_counter()
    try:
        exec(compiled, namespace)  # defines the function: its defaults are evaluated here
        function = namespace[function_name]
        declared = inspect.signature(function).parameters
        for reserved, value in (("source", source), ("current_user", current_user)):
            parameter = declared.get(reserved)
            if parameter is not None and parameter.kind is not parameter.POSITIONAL_ONLY:
                params[reserved] = value
        result = function(**params)
    # sys.exit() in a task is a failure of the task, and so is an interruption its code raises:
    # a stop's own interrupts the main thread alone, where no task runs.
    except (Exception, SystemExit, KeyboardInterrupt) as error:
        if threading.get_ident() in _abandoned:
            raise  # stopped with the server, and said so: what fails now is the stop's doing
        _log(f"Falha na tarefa {what}: {type(error).__name__}: {error}", error=True)
        raise
    _log(f"Tarefa {what} concluída em {time.perf_counter() - started:.3f} s")
    return result


def run_qorva_task(name, source="app", **params):
    """Runs the task called `name` with `params` by name; gives what its code returns.

    An unknown or inactive task, or one without committed code, raises TaskError; an error of
    the task's own code is logged and raised as it is.
    """
    task = _task_by_name(name)
    if task is None:
        _fail(f"A tarefa {name!r} não existe")
    return _run(task, source, params, _test_run())


def run_qorva_task_id(task_id, /, source="app", **params):
    """Runs the task row `task_id` as run_qorva_task runs one by name: the API runs the very
    row its grant check passed, whatever other tasks share the name."""
    task = _task_by_id(task_id)
    if task is None:
        _fail(f"A tarefa {task_id} não existe")
    return _run(task, source, params, _test_run())


def _schedule_values(text, schedule_id) -> dict:
    if text is None or not str(text).strip():
        return {}
    try:
        values = json.loads(str(text))
    except ValueError as error:
        _fail(
            f"Os valores do agendamento {schedule_id} não são JSON: {error}",
            where="run_qorva_task_schedule",
        )
    if not isinstance(values, dict):
        _fail(
            f"Os valores do agendamento {schedule_id} não são um objeto JSON",
            where="run_qorva_task_schedule",
        )
    for key in values:
        if key == "source" or not key.isidentifier():
            _fail(
                f"Os valores do agendamento {schedule_id} têm a chave inválida {key!r}",
                where="run_qorva_task_schedule",
            )
    return values


def run_qorva_task_schedule(schedule_id, task_name=None):
    """Runs the task of schedule `schedule_id` with its parametersvalues; gives the result.

    Outside a test run an inactive schedule or a blocked window skips the run (logged) and
    gives None. The task is the schedule's own: `task_name` only names it in the log.
    """
    rows = _records(
        Db(
            "select id, tasks_id, active, parametersvalues from tasks_schedule where id = :id",
            {"id": int(schedule_id)},
        ).execute()
    )
    if not rows:
        _fail(f"O agendamento {schedule_id} não existe", where="run_qorva_task_schedule")
    schedule = rows[0]
    task = _task_by_id(schedule["tasks_id"])
    if task is None:
        _fail(f"A tarefa do agendamento {schedule_id} não existe", where="run_qorva_task_schedule")
    test = _test_run()
    if not test:
        label = f"{task['name']} (agendamento {schedule_id})"
        if schedule["active"] is not True:
            _log(
                f"Agendamento inativo, tarefa {label} não executada",
                where="run_qorva_task_schedule",
            )
            return None
        window = blocked_window()
        if window is not None:
            _log(
                f"Horário bloqueado ({window}), tarefa {label} não executada",
                where="run_qorva_task_schedule",
            )
            return None
    params = _schedule_values(schedule["parametersvalues"], schedule_id)
    return _run(task, "scheduler", params, test)


# -- the scheduler's runs ------------------------------------------------------------------------

# The scheduled runs going on in this process, by thread: (schedule, task name).
_running: dict[int, tuple] = {}
_running_changed = threading.Condition()
_stopped = [False]  # whether the process stops: no scheduled run starts any more
_standing_by = [False]  # whether another server runs the schedules, as last written to the log
_abandoned: set[int] = set()  # threads whose runs a stop did not wait for any longer


def run_scheduled(schedule_id, task_name=None):
    """A scheduled slot: run_qorva_task_schedule, on the one server of the database that runs
    the schedules; elsewhere nothing, and None. A database that does not answer fails the
    slot, written to the log, and the next slot asks again. A slot that the scheduler handed on
    just before the process began to stop does not start (finish_runs)."""
    me = threading.get_ident()
    label = f"Tarefa {task_name} (agendamento {schedule_id})"
    with _running_changed:
        starts = not _stopped[0]
        if starts:
            _running[me] = (schedule_id, task_name)
    if not starts:
        _log(f"{label} não executada: o servidor está parando", where="run_scheduled")
        return None
    try:
        return _run_held(schedule_id, task_name, label)
    finally:
        with _running_changed:
            del _running[me]
            _running_changed.notify_all()


def _run_held(schedule_id, task_name, label):
    slot = schedule_lock.current_slot()  # None when called outside the scheduler
    try:
        holder = schedule_lock.schedules.held()
        claimed = holder and (slot is None or schedule_lock.schedules.claim(schedule_id, slot))
    except Exception as error:
        _log(
            f"{label} não executada: o banco de dados não responde: "
            f"{type(error).__name__}: {error}",
            error=True,
            where="run_scheduled",
        )
        return None
    if holder == _standing_by[0]:  # a change: said once, not at every slot
        _standing_by[0] = not holder
        _log(
            "Este servidor executa os agendamentos do banco de dados"
            if holder
            else "Outro servidor executa os agendamentos do banco de dados: este não os executa "
            "enquanto aquele estiver ativo",
            where="run_scheduled",
        )
    if not holder:
        return None
    if not claimed:
        _log(
            f"{label} não executada: outro servidor executa o horário de {slot:%Y-%m-%d %H:%M:%S}",
            where="run_scheduled",
        )
        return None
    return run_qorva_task_schedule(schedule_id, task_name)


def finish_runs(grace: float) -> list[tuple]:
    """The stop of the process: from now on no scheduled run starts, not even one that the
    scheduler handed on before it stopped; waits up to `grace` seconds for the scheduled runs
    going on, and gives (schedule, task name) of each that is still going then, each written to
    the log."""
    deadline = time.monotonic() + max(grace, 0.0)
    with _running_changed:
        _stopped[0] = True
        while _running and (left := deadline - time.monotonic()) > 0:
            # A grace of years is waited for by the hour: a wait takes no more at once.
            _running_changed.wait(min(left, 3600.0))
        unfinished = list(_running.values())
        _abandoned.update(_running)
    for schedule_id, task_name in unfinished:
        _log(
            f"Tarefa {task_name} (agendamento {schedule_id}) não terminou em {grace:g} s e foi "
            "interrompida com o servidor",
            error=True,
            where="finish_runs",
        )
    return unfinished


def runs_left() -> bool:
    """Whether a run that finish_runs gave up on still goes on."""
    return any(thread.ident in _abandoned and thread.is_alive() for thread in threading.enumerate())


def log_skipped_run(event) -> None:
    """The scheduler's word that a slot came while the schedule's last run still went on."""
    try:
        from utils.library import jobscheduler

        job = jobscheduler.scheduler.get_job(event.job_id)
    except Exception:
        job = None
    schedule_id, task_name = job.args if job is not None else (event.job_id, None)
    label = f"{task_name} (agendamento {schedule_id})" if task_name else str(schedule_id)
    _log(
        f"Tarefa {label} não executada: a execução anterior ainda não terminou",
        where="run_scheduled",
    )


def generate_qorva_task_proc(name, task_id=None):
    """(name, code, active, api, parameters, doc) of the task called `name` (the row `task_id`
    when given), as committed: the code as plain text and doc the docstring of its body ("" when
    it has none)."""
    task = _task_by_name(name) if task_id is None else _task_by_id(task_id)
    if task is None:
        _fail(f"A tarefa {name!r} não existe", where="generate_qorva_task_proc")
    code = plain_code(task["command"])
    try:
        tree = ast.parse(code)
    except SyntaxError:
        tree = ast.Module(body=[], type_ignores=[])
    doc = ast.get_docstring(ast.FunctionDef(name="_", body=tree.body or [ast.Pass()]))
    return (task["name"], code, task["active"], task["api"], task["parameters"], doc or "")


# -- blocked windows -----------------------------------------------------------------------------


def _minutes(text) -> int | None:
    if not isinstance(text, str) or not _TIME.fullmatch(text):
        return None
    return int(text[:2]) * 60 + int(text[3:])


def read_blocked_windows(path=None) -> dict[int, list[tuple[int, int]]]:
    """The windows of each weekday (0 is Monday) as (start, end) minutes; entries that are not
    sound HH:MM pairs are left out. No file means no windows."""
    path = Path(path) if path is not None else resources.home() / BLOCKED_FILE
    days: dict[int, list[tuple[int, int]]] = {day: [] for day in range(7)}
    if not path.exists():
        return days
    try:
        data = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        _log(f"{BLOCKED_FILE} não pôde ser lido: {error}", error=True, where="blocked_window")
        return days
    if not isinstance(data, dict):
        return days
    for day in range(7):
        entries = data.get(str(day))
        for entry in entries if isinstance(entries, list) else []:
            if not isinstance(entry, dict):
                continue
            start, end = _minutes(entry.get("start")), _minutes(entry.get("end"))
            if start is not None and end is not None:
                days[day].append((start, end))
    return days


def _shown(day: int, start: int, end: int) -> str:
    return f"{DAY_LABELS[day]} {start // 60:02d}:{start % 60:02d}-{end // 60:02d}:{end % 60:02d}"


def blocked_window(now: datetime | None = None, path=None) -> str | None:
    """The window that blocks `now` (local time), as "Segunda 22:00-02:00", or None."""
    now = now or datetime.now()
    days = read_blocked_windows(path)
    day, minute = now.weekday(), now.hour * 60 + now.minute
    for start, end in days[day]:
        if (start < end and start <= minute < end) or (start > end and minute >= start):
            return _shown(day, start, end)
    before = (day - 1) % 7
    for start, end in days[before]:
        if start > end and minute < end:
            return _shown(before, start, end)
    return None
