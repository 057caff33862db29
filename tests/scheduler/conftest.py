"""Fixtures of the scheduler tests: empty task tables and settings, the run table, the task log,
and the module with its scheduler stopped again after each test."""

import pytest

from .scheduler_helpers import RUNS, SETTINGS, Schedules

TABLES = ("tasks_savepoints", "tasks_security", "tasks_schedule", "tasks")


def _forget_settings(schedules):
    schedules.rows(
        f"delete from param where key in ({', '.join(['%s'] * len(SETTINGS))})", *SETTINGS
    )


@pytest.fixture
def schedules(installation, clean_tables):
    clean_tables(*TABLES)
    found = Schedules(installation)
    _forget_settings(found)
    found.setting("sys_log_task", "1")
    found.rows("drop table if exists sched_runs")
    found.rows(RUNS)
    blocked = installation.home / "blocked_windows.json"
    blocked.unlink(missing_ok=True)
    yield found
    blocked.unlink(missing_ok=True)
    _forget_settings(found)
    found.rows("drop table if exists sched_runs")


@pytest.fixture
def jobscheduler(schedules):
    """The module, imported here with the scheduler off by its settings; stopped after."""
    from utils.library import jobscheduler, resources, schedule_lock

    yield jobscheduler
    jobscheduler.scheduler_shutdown()
    resources.get_scheduler_started()["scheduler_started"] = 0
    schedule_lock.schedules.release()  # a server a later test starts runs the schedules


@pytest.fixture
def task_log(installation):
    """The lines of the area "task" written from now on."""
    path = installation.home / "logs" / "task.log"
    start = path.stat().st_size if path.exists() else 0

    def read() -> list[str]:
        if not path.exists():
            return []
        with open(path, encoding="utf-8") as file:
            file.seek(start)
            return file.read().splitlines()

    return read
