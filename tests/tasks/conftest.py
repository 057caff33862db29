"""Tasks written into the test installation's database, their log, and the task page in AppTest.

`tasks.create(name, code=..., **columns)` writes a task and gives its id; code given as
`enciphered(text)` (tests/harness.py) is stored in the enciphered form. `tasks.log()` gives the
lines of the area "task" written since the fixture started.
"""

from pathlib import Path

import pytest
from harness import Database, app_server, browser, open_app, page
from streamlit.testing.v1 import AppTest

__all__ = ["app_server", "browser", "page"]
TABLES = ("tasks_savepoints", "tasks_security", "tasks_schedule", "tasks")
PAGE = "pages/tasks.py"
BROWSER_KEY = "_df_utils.library.crud_tasks"


class Tasks(Database):
    def __init__(self, installation, log_file: Path):
        super().__init__(installation)
        self.log_file = log_file
        self.log_start = log_file.stat().st_size if log_file.exists() else 0

    def create(self, name="soma", code=None, active=True, **columns):
        columns.setdefault("title", f"Tarefa {name}")
        return self.insert("tasks", name=name, command=code, active=active, **columns)

    def schedule(self, task, **columns):
        return self.insert("tasks_schedule", tasks_id=task, **columns)

    def task(self, id):
        return self.rows("select * from tasks where id = %s", id)[0]

    def savepoints(self, id):
        return self.rows(
            "select * from tasks_savepoints where tasks_id = %s order by dtinc desc, id desc", id
        )

    def log(self) -> list[str]:
        if not self.log_file.exists():
            return []
        with open(self.log_file, encoding="utf-8") as file:
            file.seek(self.log_start)
            return file.read().splitlines()


@pytest.fixture
def tasks(installation, clean_tables):
    clean_tables(*TABLES)
    with installation.connect() as connection:
        connection.execute(
            "insert into param (key, value) values ('sys_log_task', '1') "
            "on conflict (key) do update set value = excluded.value"
        )
    blocked = installation.home / "blocked_windows.json"
    blocked.unlink(missing_ok=True)
    yield Tasks(installation, installation.home / "logs" / "task.log")
    blocked.unlink(missing_ok=True)
    with installation.connect() as connection:
        connection.execute("delete from param where key in ('sys_log_task')")
        connection.execute("delete from param where key like 'sys_editor_grid_height_%%'")


def open_page(user, **state) -> AppTest:
    return open_app(PAGE, user, state=state)
