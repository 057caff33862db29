"""What the scheduler tests share: tasks and schedules written into the test installation's
database, a table the tasks record their runs into, and waiting for it."""

import time

from harness import Database

RUNS = "create table sched_runs (id serial primary key, mark text, at timestamptz default now())"
# A task's code is a function body: this one records its `marca` parameter.
RECORD = "Db('insert into sched_runs (mark) values (:m)', {'m': marca}).execute(result=False)"
SETTINGS = ("sys_scheduler_start", "sys_scheduler_refresh", "sys_log_task")


class Schedules(Database):
    def task(self, name="registra", active=True, code=RECORD, parameters="marca='sem'"):
        return self.insert(
            "tasks", name=name, title=name, command=code, parameters=parameters, active=active
        )

    def schedule(self, task, active=True, mark=None, **fields):
        values = None if mark is None else f'{{"marca": "{mark}"}}'
        return self.insert(
            "tasks_schedule", tasks_id=task, active=active, parametersvalues=values, **fields
        )

    def setting(self, key, value):
        self.put_params(**{key: value})

    def runs(self, mark=None) -> int:
        where, params = ("where mark = %s", (mark,)) if mark else ("", ())
        return self.rows(f"select count(*) as n from sched_runs {where}", *params)[0]["n"]

    def wait_for_runs(self, count, mark=None, timeout=12.0) -> int:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if (found := self.runs(mark)) >= count:
                return found
            time.sleep(0.2)
        return self.runs(mark)


def job_names(scheduler) -> list[str]:
    return sorted(job.name for job in scheduler.get_jobs())


def reload_job(scheduler):
    [job] = [job for job in scheduler.get_jobs() if not job.name.startswith("run_qorva_task")]
    return job


def cron_fields(job) -> dict:
    return {field.name: str(field) for field in job.trigger.fields if not field.is_default}
