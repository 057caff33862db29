"""The task runner against the real database: what runs, with what, and what is refused."""

import json
from datetime import datetime

import pytest
from harness import enciphered
from utils.library import tasks as runner
from utils.library.tasks import (
    TaskError,
    blocked_window,
    generate_qorva_task_proc,
    run_qorva_task,
    run_qorva_task_schedule,
)

BODY = """\
rows = Db("select :a::int + :b::int as total", {"a": a, "b": b}).execute()
return {"total": int(rows.iat[0, 0]), "source": source, "user": current_user,
        "empty": is_empty("")}
"""


@pytest.fixture
def in_session(monkeypatch):
    """A browser session's state, as a page run would have it."""
    state = {"user_data": {"login": "ana@x.com"}}
    monkeypatch.setattr(runner, "_session", lambda: state)
    return state


def test_a_task_is_a_function_of_its_parameters_with_db_and_helpers_at_hand(tasks):
    tasks.create("soma", enciphered(BODY), parameters="a, b=2")
    assert run_qorva_task("soma", a=3) == {
        "total": 5,
        "source": "app",
        "user": None,
        "empty": True,
    }
    # The API passes the caller's login among the parameters, undeclared.
    answer = run_qorva_task("soma", source="api", a=1, b=1, current_user="bia@x.com")
    assert (answer["source"], answer["user"]) == ("api", "bia@x.com")
    assert any("Executando tarefa soma (api)" in line for line in tasks.log())


def test_declared_source_and_user_are_passed_as_arguments(tasks, in_session):
    tasks.create("eco", "return (source, current_user)", parameters="current_user, source")
    assert run_qorva_task("eco") == ("app", "ana@x.com")


def test_a_test_run_takes_the_drafts_and_a_plain_run_the_committed_code(tasks, in_session):
    tasks.create(
        "versao",
        enciphered("return 'publicada', x"),
        parameters="x=1",
        tmpcommand=enciphered("return 'rascunho', y"),
        tmpparameters="y=2",
    )
    assert run_qorva_task("versao") == ("publicada", 1)
    in_session["run_test_mode"] = True
    assert run_qorva_task("versao") == ("rascunho", 2)


def test_a_body_keeps_its_own_text_and_docstring(tasks):
    code = '"""Soma dois números."""\nreturn """linha 1\n    linha 2"""\n'
    tasks.create("texto", code, api=True)
    assert run_qorva_task("texto") == "linha 1\n    linha 2"
    assert generate_qorva_task_proc("texto") == (
        "texto",
        code,
        True,
        True,
        None,
        "Soma dois números.",
    )


@pytest.mark.parametrize(
    "columns, message",
    [
        ({"name": "outra"}, "não existe"),
        ({"active": False}, "não está ativa"),
        ({"active": None}, "não está ativa"),
        ({"code": None}, "não tem código publicado"),
        ({"code": "return (", "parameters": ""}, "tem erro na linha 1"),
        ({"parameters": "a): pass\ndef b("}, "não são uma lista de parâmetros"),
        ({"parameters": "a b"}, "não são uma lista de parâmetros"),
        ({"code": "{CRYPT2}|\nnão é cifrado"}, "não pôde ser preparada"),
    ],
)
def test_a_task_that_cannot_run_is_an_error_and_is_logged(tasks, columns, message):
    columns = {"name": "alvo", "code": "return 1", **columns}
    tasks.create(columns.pop("name"), columns.pop("code"), **columns)
    with pytest.raises(TaskError, match=message):
        run_qorva_task("alvo")
    assert any("ERROR" in line and message in line for line in tasks.log())


@pytest.mark.parametrize(
    ("code", "kind"),
    [
        ("raise KeyError('sem cliente')", KeyError),
        ("import sys\nsys.exit(3)", SystemExit),
        ("raise KeyboardInterrupt('parada')", KeyboardInterrupt),  # no stop was asked
    ],
)
def test_an_error_of_the_task_itself_passes_as_it_is_and_is_logged(tasks, code, kind):
    tasks.create("falha", code)
    with pytest.raises(kind):
        run_qorva_task("falha")
    with pytest.raises(TypeError):
        run_qorva_task("falha", inesperado=1)
    schedule = tasks.schedule(tasks.create("falha agendada", code), active=True)
    with pytest.raises(kind):
        run_qorva_task_schedule(schedule)
    log = tasks.log()
    for what in ("falha (app)", "falha agendada (scheduler)"):
        assert any(f"Falha na tarefa {what}: {kind.__name__}" in line for line in log), log


def test_a_schedule_runs_its_task_with_its_values(tasks):
    task = tasks.create("soma", BODY, parameters="a, b")
    schedule = tasks.schedule(task, active=True, parametersvalues='{"a": 4, "b": 6}')
    answer = run_qorva_task_schedule(schedule, "nome antigo")
    assert (answer["total"], answer["source"]) == (10, "scheduler")
    blank = tasks.schedule(task, active=True, parametersvalues=" ")
    with pytest.raises(TypeError):  # a and b are required
        run_qorva_task_schedule(blank)


@pytest.mark.parametrize(
    "values, message",
    [
        ("{a: 1}", "não são JSON"),
        ("[1, 2]", "não são um objeto JSON"),
        ('{"source": "x"}', "chave inválida 'source'"),
        ('{"a b": 1}', "chave inválida 'a b'"),
    ],
)
def test_schedule_values_that_are_no_json_object_are_refused(tasks, values, message):
    task = tasks.create("soma", "return 1", parameters="**values")
    schedule = tasks.schedule(task, active=True, parametersvalues=values)
    with pytest.raises(TaskError, match=message):
        run_qorva_task_schedule(schedule)


def test_an_unknown_schedule_is_an_error(tasks):
    with pytest.raises(TaskError, match="O agendamento 999999 não existe"):
        run_qorva_task_schedule(999999)


def test_an_inactive_schedule_is_skipped_except_in_a_test_run(tasks, in_session):
    task = tasks.create("um", "return 1")
    schedule = tasks.schedule(task, active=False)
    assert run_qorva_task_schedule(schedule) is None
    assert any("Agendamento inativo, tarefa um" in line for line in tasks.log())
    in_session["run_test_mode"] = True
    assert run_qorva_task_schedule(schedule) == 1


# Monday 2026-01-05 to Sunday 2026-01-11.
WINDOWS = {
    "0": [{"start": "08:00", "end": "12:00"}, {"start": "10:00", "end": "10:00"}],
    "2": [{"start": "22:00", "end": "02:00"}],
    "6": [{"start": "23:30", "end": "00:30"}],
    "3": [{"start": "8:00", "end": "09:00"}, "texto"],
    "extra": [{"start": "00:00", "end": "23:59"}],
}


@pytest.mark.parametrize(
    "now, blocked",
    [
        (datetime(2026, 1, 5, 8, 0), "Segunda 08:00-12:00"),
        (datetime(2026, 1, 5, 11, 59), "Segunda 08:00-12:00"),
        (datetime(2026, 1, 5, 12, 0), None),  # the end is free
        (datetime(2026, 1, 5, 10, 0), "Segunda 08:00-12:00"),
        (datetime(2026, 1, 7, 23, 0), "Quarta 22:00-02:00"),
        (datetime(2026, 1, 8, 1, 59), "Quarta 22:00-02:00"),  # Thursday, after midnight
        (datetime(2026, 1, 8, 2, 0), None),
        (datetime(2026, 1, 8, 8, 30), None),  # Thursday's window is not HH:MM
        (datetime(2026, 1, 12, 0, 15), "Domingo 23:30-00:30"),  # Monday, after midnight
        (datetime(2026, 1, 11, 0, 15), None),  # Sunday: Saturday has no window
        (datetime(2026, 1, 6, 12, 0), None),
    ],
)
def test_blocked_windows(tasks, now, blocked):
    path = tasks.installation.home / "blocked_windows.json"
    path.write_text(json.dumps(WINDOWS), encoding="utf-8")
    assert blocked_window(now) == blocked


@pytest.mark.parametrize("content", [None, "", "[1]", "{quebrado", '{"0": 5}'])
def test_no_file_or_a_broken_one_blocks_nothing(tasks, content):
    path = tasks.installation.home / "blocked_windows.json"
    if content is not None:
        path.write_text(content, encoding="utf-8")
    assert blocked_window(datetime(2026, 1, 5, 9, 0)) is None


def test_a_scheduled_run_in_a_blocked_window_is_skipped_and_logged(tasks, in_session):
    path = tasks.installation.home / "blocked_windows.json"
    path.write_text(
        json.dumps({str(day): [{"start": "00:00", "end": "00:00"}] for day in range(7)}),
        encoding="utf-8",
    )
    task = tasks.create("um", "return 1")
    schedule = tasks.schedule(task, active=True)
    assert run_qorva_task_schedule(schedule) == 1  # equal start and end block nothing
    every_minute = [{"start": "00:00", "end": "23:59"}, {"start": "23:59", "end": "00:00"}]
    path.write_text(json.dumps({str(day): every_minute for day in range(7)}), encoding="utf-8")
    assert run_qorva_task_schedule(schedule) is None
    assert any("Horário bloqueado" in line and "tarefa um" in line for line in tasks.log())
    in_session["run_test_mode"] = True  # the page's test button runs it all the same
    assert run_qorva_task_schedule(schedule) == 1


@pytest.mark.parametrize("setting", ["30", " 2.5 ", "1e12", "1e400", "-5", "nan", "trinta", ""])
def test_a_stop_waits_for_a_run_whatever_the_grace_setting_says(monkeypatch, setting):
    import threading
    import time

    from qorva import serve
    from utils.library import param

    monkeypatch.setattr(param, "get_Param", lambda key, default=None: setting)
    grace = serve.stop_grace()
    assert 0 <= grace < float("inf")
    monkeypatch.setattr(runner.schedule_lock.schedules, "held", lambda: True)
    monkeypatch.setattr(runner, "run_qorva_task_schedule", lambda *_: time.sleep(0.3))
    monkeypatch.setattr(runner, "_stopped", [False])  # the stop is this test's, not the worker's
    run = threading.Thread(target=runner.run_scheduled, args=(7, "curta"))
    run.start()
    while not runner._running:
        time.sleep(0.01)
    assert runner.finish_runs(grace) == []  # the run ended within the grace, however large
    run.join()


def test_a_slot_handed_on_as_the_stop_begins_does_not_start(tasks, monkeypatch):
    started = []
    monkeypatch.setattr(runner.schedule_lock.schedules, "held", lambda: True)
    monkeypatch.setattr(runner, "run_qorva_task_schedule", lambda *args: started.append(args))
    monkeypatch.setattr(runner, "_stopped", [False])
    assert runner.run_scheduled(7, "cedo") is None and started == [(7, "cedo")]
    assert runner.finish_runs(0) == []
    # The scheduler handed this slot to a thread before it stopped; the thread begins only now.
    assert runner.run_scheduled(8, "tarde") is None and started == [(7, "cedo")]
    assert not runner._running
    assert any(
        "Tarefa tarde (agendamento 8) não executada: o servidor está parando" in line
        for line in tasks.log()
    )
