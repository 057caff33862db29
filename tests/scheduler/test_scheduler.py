"""The background scheduler against the real database and APScheduler: jobs from the active
schedules of active tasks, the reload job, start, shutdown and restart."""

import json
import os
import subprocess
import sys
import time
from datetime import datetime
from pathlib import Path

import pytest
from utils.library import resources

from .scheduler_helpers import cron_fields, job_names, reload_job

APP = Path(__file__).resolve().parents[2] / "app"


def started() -> int:
    return resources.get_scheduler_started()["scheduler_started"]


def test_an_every_two_seconds_schedule_fires_after_a_restart_and_stops_when_deactivated(
    jobscheduler, schedules, task_log
):
    task = schedules.task()
    blank = {field: "" for field in ("year", "month", "day", "day_of_week", "hour", "minute")}
    schedule = schedules.schedule(task, mark="a", second="*/2", **blank)
    schedules.setting("sys_scheduler_start", "true")
    jobscheduler.scheduler_restart()
    assert jobscheduler.scheduler.running and started() == 1
    assert job_names(jobscheduler.scheduler) == sorted(
        [f"run_qorva_task_schedule_{task}_{schedule}", reload_job(jobscheduler.scheduler).name]
    )
    assert schedules.wait_for_runs(2, "a") >= 2

    schedules.rows("update tasks_schedule set active = false where id = %s", schedule)
    time.sleep(2.5)  # a job that had begun may still finish
    before = schedules.runs("a")
    time.sleep(2.5)
    assert schedules.runs("a") == before
    assert any("Agendamento inativo" in line for line in task_log())
    jobscheduler.load_schedules()
    assert job_names(jobscheduler.scheduler) == [reload_job(jobscheduler.scheduler).name]


def test_a_run_in_a_blocked_window_is_skipped(jobscheduler, schedules, installation, task_log):
    whole_day = [{"start": "00:00", "end": "23:59"}, {"start": "23:59", "end": "00:00"}]
    (installation.home / "blocked_windows.json").write_text(
        json.dumps({str(day): whole_day for day in range(7)})
    )
    schedules.schedule(schedules.task(), mark="b", second="*/2")
    schedules.setting("sys_scheduler_start", "true")
    jobscheduler.scheduler_restart()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not any("Horário bloqueado" in t for t in task_log()):
        time.sleep(0.2)
    assert any("Horário bloqueado" in line for line in task_log())
    assert schedules.runs("b") == 0


def test_one_invalid_cron_row_stops_no_other(jobscheduler, schedules, task_log, capsys):
    task = schedules.task()
    wrong = schedules.schedule(task, hour="25", start_date=datetime(2026, 1, 1))
    right = schedules.schedule(task, second="*/2")
    schedules.setting("sys_scheduler_start", "true")
    jobscheduler.scheduler_restart()
    assert jobscheduler.scheduler.running
    names = job_names(jobscheduler.scheduler)
    assert f"run_qorva_task_schedule_{task}_{right}" in names
    assert f"run_qorva_task_schedule_{task}_{wrong}" not in names
    assert any(f"Agendamento {wrong} da tarefa registra ignorado" in line for line in task_log())
    assert f"Agendamento {wrong} da tarefa registra ignorado" in capsys.readouterr().out


def test_only_active_schedules_of_active_tasks_get_jobs(jobscheduler, schedules):
    on, off = schedules.task("ligada"), schedules.task("desligada", active=False)
    first = schedules.schedule(on, minute="5")
    second = schedules.schedule(on, minute="10")
    schedules.schedule(on, active=False, minute="15")
    schedules.schedule(on, active=None, minute="20")
    schedules.schedule(off, minute="25")
    jobscheduler.load_schedules()
    assert job_names(jobscheduler.scheduler) == sorted(
        [
            f"run_qorva_task_schedule_{on}_{first}",
            f"run_qorva_task_schedule_{on}_{second}",
            reload_job(jobscheduler.scheduler).name,
        ]
    )
    job = next(j for j in jobscheduler.scheduler.get_jobs() if j.name.endswith(f"_{first}"))
    assert job.args == (first, "ligada") and all(type(arg) in (int, str) for arg in job.args)


@pytest.mark.parametrize(
    ("row", "fields"),
    [
        ({"hour": "0", "minute": "", "second": None}, {"hour": "0"}),
        (
            {"day_of_week": "mon-fri", "hour": "8,16", "minute": "*/15"},
            {"day_of_week": "mon-fri", "hour": "8,16", "minute": "*/15"},
        ),
        ({}, {}),
    ],
)
def test_empty_and_null_fields_are_left_out_and_zero_is_passed(
    jobscheduler, schedules, row, fields
):
    task = schedules.task()
    schedule = schedules.schedule(task, **row)
    jobscheduler.load_schedules()
    job = next(j for j in jobscheduler.scheduler.get_jobs() if j.name.endswith(f"_{schedule}"))
    assert cron_fields(job) == fields


def test_start_and_end_dates_bound_the_job(jobscheduler, schedules):
    task = schedules.task()
    schedule = schedules.schedule(
        task, minute="0", start_date=datetime(2030, 1, 2, 3, 4), end_date=datetime(2030, 2, 1)
    )
    jobscheduler.load_schedules()
    job = next(j for j in jobscheduler.scheduler.get_jobs() if j.name.endswith(f"_{schedule}"))
    assert job.trigger.start_date.replace(tzinfo=None) == datetime(2030, 1, 2, 3, 4)
    assert job.trigger.end_date.replace(tzinfo=None) == datetime(2030, 2, 1)


@pytest.mark.parametrize(
    ("setting", "minute", "complains"),
    [
        (None, "0", False),
        ("60", "0", False),
        ("15", "15", False),
        (" 7 ", "7", False),
        ("0", "0", False),
        ("75", "0", True),
        ("-1", "0", True),
        ("meia hora", "0", True),
    ],
)
def test_the_reload_minute(jobscheduler, schedules, task_log, setting, minute, complains):
    if setting is not None:
        schedules.setting("sys_scheduler_refresh", setting)
    jobscheduler.load_schedules()
    assert cron_fields(reload_job(jobscheduler.scheduler)) == {"minute": minute}
    assert any("sys_scheduler_refresh" in line for line in task_log()) == complains


def test_with_the_default_settings_switched_on_the_scheduler_starts(
    jobscheduler, schedules, capsys
):
    schedules.setting("sys_scheduler_start", "True")
    jobscheduler.scheduler_start()
    assert jobscheduler.scheduler.running and started() == 1
    assert capsys.readouterr().out.splitlines() == [
        "Carregando scheduler..................................",
        "Iniciando scheduler",
    ]
    jobscheduler.scheduler_start()  # a second start does nothing and says nothing
    assert capsys.readouterr().out == ""
    jobscheduler.scheduler_shutdown()
    assert capsys.readouterr().out.splitlines() == ["Scheduler esta rodando...", "Scheduler parado"]
    assert started() == 0 and not jobscheduler.scheduler.running
    jobscheduler.scheduler_shutdown()
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("value", [None, "false", " true", "true "])
def test_the_setting_must_be_true_ignoring_case_only(jobscheduler, schedules, value):
    if value is not None:
        schedules.setting("sys_scheduler_start", value)
    jobscheduler.scheduler_restart()
    assert not jobscheduler.scheduler.running and started() == 0


def test_a_running_scheduler_with_the_flag_down_is_left_alone(jobscheduler, schedules, capsys):
    schedules.setting("sys_scheduler_start", "true")
    jobscheduler.scheduler_restart()
    resources.get_scheduler_started()["scheduler_started"] = 0
    capsys.readouterr()
    jobscheduler.scheduler_start()
    assert capsys.readouterr().out == "Scheduler já está rodando.\n"


def test_a_failed_start_can_be_tried_again(jobscheduler, schedules, monkeypatch):
    schedules.setting("sys_scheduler_start", "true")
    jobscheduler.scheduler_restart()
    jobscheduler.scheduler_shutdown()
    fresh = type(jobscheduler.scheduler)()
    monkeypatch.setattr(jobscheduler, "scheduler", fresh)

    def refuse():
        raise RuntimeError("sem threads")

    fresh.start = refuse
    with pytest.raises(RuntimeError, match="sem threads"):
        jobscheduler.scheduler_start()
    assert started() == 0
    del fresh.start
    jobscheduler.scheduler_start()
    assert fresh.running and started() == 1


def test_a_reload_that_cannot_read_keeps_the_jobs(jobscheduler, schedules, monkeypatch):
    task = schedules.task()
    schedule = schedules.schedule(task, minute="30")
    jobscheduler.load_schedules()
    before = job_names(jobscheduler.scheduler)
    from utils.library import db

    class Unreachable(db.Db):
        def execute(self, *args, **kwargs):
            raise OSError("banco fora do ar")

    monkeypatch.setattr(db, "Db", Unreachable)
    with pytest.raises(OSError, match="banco fora do ar"):
        jobscheduler.load_schedules()
    assert job_names(jobscheduler.scheduler) == before
    assert f"run_qorva_task_schedule_{task}_{schedule}" in before


def test_two_restarts_at_once_leave_one_scheduler(jobscheduler, schedules):
    import threading

    schedules.schedule(schedules.task(), minute="1")
    schedules.setting("sys_scheduler_start", "true")
    made = []
    errors = []

    def restart():
        try:
            jobscheduler.scheduler_restart()
            made.append(jobscheduler.scheduler)
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    threads = [threading.Thread(target=restart) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert errors == []
    running = [s for s in {id(s): s for s in made}.values() if s.running]
    assert running == [jobscheduler.scheduler]


def test_a_restart_waits_for_a_running_task(jobscheduler, schedules):
    code = (
        "Db(\"insert into sched_runs (mark) values ('start')\").execute(result=False)\n"
        "import time\n"
        "time.sleep(1.5)\n"
        "Db(\"insert into sched_runs (mark) values ('end')\").execute(result=False)"
    )
    schedules.schedule(schedules.task(code=code, parameters=""), second="*/2")
    schedules.setting("sys_scheduler_start", "true")
    jobscheduler.scheduler_restart()
    assert schedules.wait_for_runs(1, "start") >= 1
    schedules.setting("sys_scheduler_start", "false")
    jobscheduler.scheduler_restart()  # the running task ends first
    assert schedules.runs("end") >= 1
    assert not jobscheduler.scheduler.running


def test_a_reload_that_runs_while_the_scheduler_stops_leaves_it_alone(jobscheduler, schedules):
    import threading

    schedules.schedule(schedules.task(), minute="3")
    schedules.setting("sys_scheduler_start", "true")
    jobscheduler.scheduler_restart()
    scheduler = jobscheduler.scheduler
    reloading = threading.Event()

    def late_reload():
        reloading.set()
        time.sleep(1.0)  # the shutdown begins meanwhile and waits for this job
        jobscheduler.load_schedules()

    scheduler.add_job(late_reload, "date", run_date=datetime.now(), name="late reload")
    assert reloading.wait(10)
    jobscheduler.scheduler_shutdown()
    assert not scheduler.running and scheduler.get_jobs() == []


# -- at import, in a process of its own --------------------------------------------------------


def import_in_a_process(installation, tmp_path, words=(), marker=False):
    home = tmp_path / "home"
    (home / ".streamlit").mkdir(parents=True)
    secrets = installation.home / ".streamlit" / "secrets.toml"
    (home / ".streamlit" / "secrets.toml").write_text(secrets.read_text())
    if marker:
        (home / ".streamlit" / ".notask").write_text("")
    script = (
        f"import sys; sys.argv[1:] = {list(words)!r}\n"
        "from utils.library import jobscheduler\n"
        "print('RUNNING', jobscheduler.scheduler.running)\n"
    )
    env = {**os.environ, "PYTHONPATH": str(APP)}
    done = subprocess.run(
        [sys.executable, "-c", script],
        cwd=home,
        env=env,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize(
    ("setting", "marker", "words", "running"),
    [
        ("true", False, (), True),
        ("true", True, (), False),
        ("false", True, ("runscheduleanyway",), True),
        (None, False, ("RunScheduleAnyway",), False),
        ("false", False, (), False),
    ],
)
def test_at_import(schedules, installation, tmp_path, setting, marker, words, running):
    if setting is not None:
        schedules.setting("sys_scheduler_start", setting)
    out = import_in_a_process(installation, tmp_path, words, marker)
    assert f"RUNNING {running}" in out
    assert ("Iniciando scheduler" in out) == running


def test_serve_runs_the_schedules_before_any_page_opens(
    schedules, installation, start_qorva, unused_port
):
    schedules.schedule(schedules.task(), mark="serve", second="*/2")
    schedules.setting("sys_scheduler_start", "true")
    qorva = start_qorva(
        "serve", "--home", str(installation.home), "--host", "127.0.0.1", "--port", str(unused_port)
    )
    try:
        assert schedules.wait_for_runs(1, "serve", timeout=60) >= 1, qorva.output
        assert "Iniciando scheduler" in qorva.output
    finally:
        qorva.stop()


LONG_RUN = (
    "Db(\"insert into sched_runs (mark) values ('start')\").execute(result=False)\n"
    "import time\n"
    "began = time.monotonic()\n"
    "while time.monotonic() - began < seconds:\n"
    "    time.sleep(0.05)\n"
    "Db(\"insert into sched_runs (mark) values ('end')\").execute(result=False)"
)


@pytest.mark.parametrize(
    ("seconds", "grace", "finished"),
    [("float('inf')", "1", False), ("3", "30", True)],
    ids=["a task that never ends", "a task that ends within the grace"],
)
def test_a_stop_waits_for_a_running_task_no_longer_than_the_grace(
    schedules, installation, start_qorva, unused_port, task_log, seconds, grace, finished
):
    import signal

    task = schedules.task(code=LONG_RUN, parameters=f"seconds={seconds}")
    schedules.schedule(task, second="*/2")
    schedules.setting("sys_scheduler_start", "true")
    schedules.setting("sys_task_stop_grace", grace)
    qorva = start_qorva(
        "serve", "--home", str(installation.home), "--host", "127.0.0.1", "--port", str(unused_port)
    )
    try:
        qorva.wait_until_healthy(f"http://127.0.0.1:{unused_port}")
        assert schedules.wait_for_runs(1, "start", timeout=60) >= 1, qorva.output
        [stop] = schedules.rows("select now() as at")
        asked = time.monotonic()
        assert qorva.stop(signal.SIGINT, timeout=40) == 0, qorva.output
        took = time.monotonic() - asked
    finally:
        schedules.rows("delete from param where key = 'sys_task_stop_grace'")
    # None began once the stop was asked. On a slow machine a second run of the short task may
    # have begun before it, after the first ended: one at a time, the last one ended or cut short.
    later = "select count(*) as n from sched_runs where mark = 'start' and at >= %s"
    assert schedules.rows(later, stop["at"])[0]["n"] == 0
    starts, ends = schedules.runs("start"), schedules.runs("end")
    assert ends == (starts if finished else starts - 1)
    said = "did not end within the stop grace" in qorva.output
    logged = [line for line in task_log() if "não terminou em" in line]
    assert (said, bool(logged)) == (not finished, not finished), qorva.output
    assert not any("OperationalError" in line for line in task_log()), task_log()
    assert took < 20


def test_a_run_going_on_through_a_reload_is_not_joined_by_another(
    jobscheduler, schedules, task_log
):
    task = schedules.task(code=LONG_RUN, parameters="seconds=4")
    schedules.schedule(task, second="*")
    schedules.setting("sys_scheduler_start", "true")
    jobscheduler.scheduler_restart()
    assert schedules.wait_for_runs(1, "start") >= 1
    jobscheduler.load_schedules()  # as the hourly reload does
    time.sleep(2.2)  # two slots come and go while the first run still goes on
    assert schedules.runs("start") == 1 and schedules.runs("end") == 0
    skipped = [line for line in task_log() if "a execução anterior ainda não terminou" in line]
    assert skipped and all("registra (agendamento" in line for line in skipped)
    assert schedules.wait_for_runs(1, "end") == 1


@pytest.mark.parametrize(
    ("code", "parameters", "library_says"),
    [
        (LONG_RUN, "seconds=3", "skipped: maximum number of running instances reached"),
        ("raise ValueError('falhou')", "", "raised an exception"),
    ],
    ids=["a slot skipped", "a run failed"],
)
def test_the_scheduler_librarys_own_lines_go_to_the_server_log_not_the_output(
    jobscheduler, schedules, installation, task_log, code, parameters, library_says
):
    import logging

    # What reaches the root logger: with no handler there, as in a server, Python prints it on
    # the output.
    reached = []
    root = logging.getLogger()
    to_root = logging.Handler()
    to_root.emit = lambda record: reached.append(record.getMessage())
    sys_log = installation.home / "logs" / "sys.log"
    before = sys_log.stat().st_size if sys_log.exists() else 0
    schedules.schedule(schedules.task(code=code, parameters=parameters), second="*")
    schedules.setting("sys_scheduler_start", "true")
    ours = "a execução anterior ainda não terminou" if parameters else "Falha na tarefa"
    root.addHandler(to_root)
    try:
        jobscheduler.scheduler_restart()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not any(ours in line for line in task_log()):
            time.sleep(0.2)
        time.sleep(0.5)  # the library speaks just after our line
        jobscheduler.scheduler_shutdown()
    finally:
        root.removeHandler(to_root)
    assert any(ours in line for line in task_log())
    assert not [line for line in reached if library_says in line]
    with open(sys_log, encoding="utf-8") as log:
        log.seek(before)
        assert library_says in log.read()


AT_INSTANT = Path(__file__).resolve().parents[1] / "at_instant"

# Instants of a start at which a stop comes, while a task that never ends runs: (signal,
# function, "call" for just before it runs or "return" for just after). From the scheduler's
# start, through the address line and the server's set-up of its event loop and its own signal
# handlers, to serving; and the first slot, handed to its thread as the stop begins, which is
# then slow to start.
START_INSTANTS = [
    ("SIGINT", "qorva.serve:start_scheduler", "return"),
    ("SIGINT", "qorva.api:start_if_enabled", "call"),
    ("SIGINT", "qorva.serve:print", "return"),  # the address line just said
    ("SIGINT", "streamlit.web.server.starlette.starlette_server:UvicornRunner.run", "call"),
    ("SIGINT", "streamlit.web.bootstrap:_print_url", "call"),  # the port just bound
    ("SIGINT", "uvicorn.server:Server.run", "call"),
    ("SIGINT", "asyncio.unix_events:_UnixSelectorEventLoop.__init__", "call"),  # its event loop
    ("SIGINT", "uvicorn.server:Server.serve", "call"),  # in the event loop, its handlers not yet
    ("SIGTERM", "uvicorn.server:Server.serve", "call"),
    ("SIGINT", "uvicorn.server:Server._serve", "call"),  # the server's handlers just installed
    ("SIGINT", "streamlit.runtime.runtime:Runtime.start", "call"),
    ("SIGHUP", "streamlit.runtime.runtime:Runtime.start", "call"),
    ("SIGINT", "streamlit.runtime.runtime:Runtime.start", "return"),
    ("SIGINT", "uvicorn.server:Server.main_loop", "call"),
    ("SIGINT", "utils.library.tasks:run_scheduled", "call"),
]


@pytest.mark.parametrize(
    ("sig", "at", "on"), START_INSTANTS, ids=[" ".join(instant) for instant in START_INSTANTS]
)
def test_a_stop_at_any_instant_of_the_start_ends_the_process_while_a_task_never_ends(
    schedules, installation, start_qorva, unused_port, tmp_path, sig, at, on
):
    import shutil

    # A home of its own: the worker's other servers run on the installation's.
    home = tmp_path / "home"
    shutil.copytree(installation.home / ".streamlit", home / ".streamlit")
    schedules.schedule(schedules.task(code=LONG_RUN, parameters="seconds=float('inf')"), second="*")
    schedules.setting("sys_scheduler_start", "true")
    schedules.setting("sys_task_stop_grace", "0")
    paths = [str(AT_INSTANT), os.environ.get("PYTHONPATH", "")]
    env = {
        **os.environ,
        "PYTHONPATH": os.pathsep.join(path for path in paths if path),
        "QORVA_AT_SIGNAL": sig,
        "QORVA_AT": at,
        "QORVA_AT_ON": on,
        "QORVA_AT_HOLD": "3",  # a run, when signalled from its thread, starts only then
    }
    qorva = start_qorva(
        "serve", "--home", str(home), "--host", "127.0.0.1", "--port", str(unused_port), env=env
    )
    try:
        # The process signals itself; a stop that hangs hangs for as long as the task, forever:
        # 90 s tells it from a stop slowed by a busy machine.
        code = qorva.process.wait(90)
    except subprocess.TimeoutExpired:
        qorva.process.kill()
        code = qorva.process.wait()
    finally:
        schedules.rows("delete from param where key = 'sys_task_stop_grace'")
    said = qorva.output.splitlines()
    assert f"at_instant: {sig} at {on} of {at}" in said
    assert code == 0, qorva.output
    assert not [line for line in said if "Traceback" in line or "Error" in line], qorva.output
    assert schedules.runs("start") <= 1
    # The run going on is named as left unfinished; the slot that was to begin does not.
    late = at.endswith(":run_scheduled")
    log = (home / "logs" / "task.log").read_text(encoding="utf-8")
    assert ("não terminou em 0 s" in log, "o servidor está parando" in log) == (not late, late)


STOP_INSTANTS = 40  # over a start, from outside: the instants no hook names
AT_ONCE = 4  # starts signalled side by side, each on a home of its own


def _first_instant(start_qorva) -> float:
    """How long the command takes to reach our first line, with as many starting beside it, at
    its slowest of a few tries: a signal before that is the interpreter's own to handle. The
    command is the server's own, stopped by its arguments right after the line that takes the
    signals over."""
    slowest = 0.0
    for _ in range(3):
        began = time.monotonic()
        for started in [start_qorva("serve", "--port", "0") for _ in range(AT_ONCE)]:
            assert started.process.wait(60) == 2, started.output
        slowest = max(slowest, time.monotonic() - began)
    return slowest


def test_a_ctrl_c_at_any_of_many_instants_of_the_start_ends_the_server_cleanly(
    schedules, installation, start_qorva, tmp_path
):
    import random
    import shutil
    import signal

    from harness import free_port

    schedules.schedule(schedules.task(code=LONG_RUN, parameters="seconds=float('inf')"), second="*")
    schedules.setting("sys_scheduler_start", "true")
    schedules.setting("sys_task_stop_grace", "0")

    def start(name):
        home = tmp_path / name
        shutil.copytree(installation.home / ".streamlit", home / ".streamlit")
        args = ["serve", "--home", str(home), "--host", "127.0.0.1", "--port", str(free_port())]
        return home, start_qorva(*args), time.monotonic()

    try:
        # The start's length: until its first run goes on, the last thing a start does.
        before = schedules.runs("start")
        _, whole, began = start("whole")
        assert schedules.wait_for_runs(before + 1, "start", timeout=90) > before, whole.output
        length = time.monotonic() - began
        assert whole.stop(signal.SIGINT) == 0, whole.output
        first = _first_instant(start_qorva)
        chosen = random.Random(32)
        instants = [
            first + (n + chosen.random()) * (length * 1.2 - first) / STOP_INSTANTS
            for n in range(STOP_INSTANTS)
        ]
        outcomes = []
        for batch in range(0, STOP_INSTANTS, AT_ONCE):
            going = [
                (instant, *start(f"home{n}"))
                for n, instant in enumerate(instants[batch : batch + AT_ONCE], batch)
            ]
            for instant, _, qorva, began in going:  # instants in order, each from its own start
                time.sleep(max(0.0, began + instant - time.monotonic()))
                qorva.process.send_signal(signal.SIGINT)
            for instant, home, qorva, _ in going:
                try:
                    code = qorva.process.wait(60)
                except subprocess.TimeoutExpired:
                    qorva.process.kill()
                    qorva.process.wait()
                    code = "hung"
                path = home / "logs" / "task.log"
                text = path.read_text(encoding="utf-8") if path.exists() else ""
                lines = text.splitlines()
                begun = sum("Executando tarefa" in line for line in lines)
                ended = sum("concluída em" in line or "Falha na tarefa" in line for line in lines)
                stopped = sum("não terminou em" in line for line in lines)
                said = qorva.output
                outcomes.append(
                    {
                        "instant": f"{instant:.2f} s",
                        "code": code,
                        "traceback": "Traceback" in said,
                        # Every run begun is recorded as ended or as stopped with the server (a
                        # slot stopped before its task began is too), as the output says; and
                        # every line is written whole.
                        "runs unrecorded": max(begun - ended - stopped, 0),
                        "said as logged": ("did not end within the stop grace" in said)
                        == bool(stopped),
                        "lines whole": text == "" or text.endswith("\n"),
                        "served": "Qorva: http" in said,
                        "runs stopped": stopped,
                        "last said": said.splitlines()[-3:],
                    }
                )
    finally:
        schedules.rows("delete from param where key = 'sys_task_stop_grace'")
    clean = {"code": 0, "traceback": False, "runs unrecorded": 0, "said as logged": True}
    clean["lines whole"] = True
    wrong = [o for o in outcomes if any(o[key] != value for key, value in clean.items())]
    assert wrong == [], "\n".join(map(str, wrong))
    # The instants reach from before the server served to a run going on.
    assert len(outcomes) == STOP_INSTANTS
    assert any(not o["served"] for o in outcomes) and any(o["runs stopped"] for o in outcomes)


# A library that a Ctrl+C interrupts in the middle of its work, with a run going on meanwhile.
CAUGHT_BY_A_LIBRARY = """
import os, signal, time
from utils.library import tasks
while not tasks._running:
    time.sleep(0.05)
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(5)
except KeyboardInterrupt:
    {then}
"""


@pytest.mark.parametrize(
    "then",
    ["raise RuntimeError('interrompida a meio')", "pass"],
    ids=["turned into an error of its own", "swallowed"],
)
def test_a_ctrl_c_that_a_library_catches_during_the_start_still_ends_the_process(
    schedules, installation, start_qorva, unused_port, tmp_path, then
):
    import shutil

    home = tmp_path / "home"
    shutil.copytree(installation.home / ".streamlit", home / ".streamlit")
    schedules.schedule(schedules.task(code=LONG_RUN, parameters="seconds=float('inf')"), second="*")
    schedules.setting("sys_scheduler_start", "true")
    schedules.setting("sys_task_stop_grace", "0")
    paths = [str(AT_INSTANT), os.environ.get("PYTHONPATH", "")]
    env = {
        **os.environ,
        "PYTHONPATH": os.pathsep.join(path for path in paths if path),
        "QORVA_AT": "qorva.api:start_if_enabled",  # in the middle of the imports of the start
        "QORVA_AT_DO": CAUGHT_BY_A_LIBRARY.format(then=then),
    }
    qorva = start_qorva(
        "serve", "--home", str(home), "--host", "127.0.0.1", "--port", str(unused_port), env=env
    )
    try:
        code = qorva.process.wait(90)
    except subprocess.TimeoutExpired:
        qorva.process.kill()
        code = qorva.process.wait()
    finally:
        schedules.rows("delete from param where key = 'sys_task_stop_grace'")
    assert code == 0, qorva.output
    assert "Traceback" not in qorva.output and "Qorva: http" not in qorva.output, qorva.output
    assert "did not end within the stop grace" in qorva.output


# The holder's lock session, cut from another session of its own process.
CUT_LOCK_SESSION = """
from utils.library import schedule_lock
cutter = schedule_lock._system_connection()
cutter.autocommit = True
pid = schedule_lock.schedules._connection.info.backend_pid
cutter.execute("select pg_terminate_backend(%s)", (pid,))
cutter.close()
"""


def test_a_slot_runs_once_when_the_holder_loses_its_lock_session_at_its_instant(
    schedules, installation, start_qorva, tmp_path
):
    import shutil
    import signal

    from harness import free_port

    schedules.schedule(schedules.task(), mark="slot", second="*/2")
    schedules.setting("sys_scheduler_start", "true")
    armed = tmp_path / "armed"
    # At the slot after arming, the holder has just seen that it holds the lock when its session
    # is cut; the other server looks half a second later, finds the lock free and takes it,
    # while the holder goes on with the slot it had begun.
    harms = {
        "holder": {"QORVA_AT_ON": "return", "QORVA_AT_DO": CUT_LOCK_SESSION, "QORVA_AT_HOLD": "1"},
        "other": {"QORVA_AT_ON": "call", "QORVA_AT_DO": "pass", "QORVA_AT_HOLD": "0.5"},
    }
    servers = {}
    for name, harm in harms.items():
        home = tmp_path / name
        shutil.copytree(installation.home / ".streamlit", home / ".streamlit")
        paths = [str(AT_INSTANT), os.environ.get("PYTHONPATH", "")]
        env = {
            **os.environ,
            "PYTHONPATH": os.pathsep.join(path for path in paths if path),
            "QORVA_AT": "utils.library.schedule_lock:ScheduleLock.held",
            "QORVA_AT_ARMED": str(armed),
            **harm,
        }
        port = free_port()
        servers[name] = (
            home,
            start_qorva("serve", "--home", str(home), "--port", str(port), env=env),
        )
        if name == "holder":
            assert schedules.wait_for_runs(1, "slot", timeout=60) >= 1, servers[name][1].output
        else:
            servers[name][1].wait_until_healthy(f"http://127.0.0.1:{port}")

    def logged(name, text):
        path = servers[name][0] / "logs" / "task.log"
        return path.exists() and text in path.read_text(encoding="utf-8")

    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not logged("other", "Outro servidor executa"):
        time.sleep(0.1)
    assert logged("other", "Outro servidor executa")
    while not 0.8 < time.time() % 2 < 1.2:  # halfway between two slots: both act at the next
        time.sleep(0.02)
    armed.write_text("")
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not logged("other", "Este servidor executa"):
        time.sleep(0.2)
    time.sleep(3)  # the holder's own run of that slot, were it to come, comes by then
    for _, qorva in servers.values():
        assert qorva.stop(signal.SIGTERM) == 0, qorva.output
    assert logged("other", "Este servidor executa")  # the lock changed hands at that slot
    twice = schedules.rows(
        "select floor(extract(epoch from at) / 2) as slot, count(*) as runs from sched_runs "
        "where mark = 'slot' group by 1 having count(*) > 1"
    )
    assert twice == []


LEFT_BEHIND = {
    "a thread it started and left": (
        "import threading, time\n"
        "threading.Thread(target=time.sleep, args=(10**6,)).start()\n"
        "Db(\"insert into sched_runs (mark) values ('start')\").execute(result=False)"
    ),
    "a run that catches every exit": (
        "import time\n"
        "Db(\"insert into sched_runs (mark) values ('start')\").execute(result=False)\n"
        "while True:\n"
        "    try:\n"
        "        time.sleep(0.05)\n"
        "    except BaseException:\n"
        "        pass"
    ),
}


@pytest.mark.parametrize("code", LEFT_BEHIND.values(), ids=LEFT_BEHIND.keys())
def test_a_stop_ends_the_process_whatever_a_task_left_going(
    schedules, installation, start_qorva, unused_port, code
):
    import signal

    schedules.schedule(schedules.task(code=code), second="*/2")
    schedules.setting("sys_scheduler_start", "true")
    schedules.setting("sys_task_stop_grace", "1")
    qorva = start_qorva(
        "serve", "--home", str(installation.home), "--host", "127.0.0.1", "--port", str(unused_port)
    )
    try:
        qorva.wait_until_healthy(f"http://127.0.0.1:{unused_port}")
        assert schedules.wait_for_runs(1, "start", timeout=60) >= 1, qorva.output
        assert qorva.stop(signal.SIGTERM, timeout=30) == 0, qorva.output
    finally:
        schedules.rows("delete from param where key = 'sys_task_stop_grace'")


def test_a_slot_that_finds_the_database_gone_is_a_logged_failure(
    schedules, monkeypatch, task_log, capsys
):
    import psycopg
    from utils.library import schedule_lock, tasks

    def unreachable():
        raise psycopg.OperationalError("connection refused")

    monkeypatch.setattr(schedule_lock.schedules, "held", unreachable)
    assert tasks.run_scheduled(41, "registra") is None
    [line] = [line for line in task_log() if "agendamento 41" in line]
    assert "connection refused" in line
    assert "Traceback" not in capsys.readouterr().err
