"""Tasks written into the test installation's database, their log, and the task page in AppTest.

`tasks.create(name, code=..., **columns)` writes a task and gives its id; code given as
`enciphered(text)` is stored in the enciphered form. `tasks.log()` gives the lines of the area
"task" written since the fixture started.
"""

from datetime import datetime
from pathlib import Path

import pytest
from streamlit.testing.v1 import AppTest

MAIN = Path(__file__).resolve().parents[2] / "app" / "main.py"
TABLES = ("tasks_savepoints", "tasks_security", "tasks_schedule", "tasks")
PAGE = "pages/tasks.py"
BROWSER_KEY = "_df_utils.library.crud_tasks"


def enciphered(text: str) -> str:
    from utils.library.crypt import code_key, encrypt_string, string_to_32_bytes

    return "{CRYPT2}|\n" + encrypt_string(text, string_to_32_bytes(code_key()))


def plain(stored):
    from utils.library.tasks import plain_code

    return None if stored is None else plain_code(stored)


class Tasks:
    def __init__(self, installation, log_file: Path):
        self.installation = installation
        self.log_file = log_file
        self.log_start = log_file.stat().st_size if log_file.exists() else 0

    def rows(self, sql, *params):
        with self.installation.connect() as connection:
            cursor = connection.execute(sql, params)
            names = [column.name for column in cursor.description]
            return [dict(zip(names, row, strict=True)) for row in cursor.fetchall()]

    def run(self, sql, *params):
        with self.installation.connect() as connection:
            connection.execute(sql, params)

    def insert(self, table, **columns):
        names = ", ".join(columns)
        marks = ", ".join(["%s"] * len(columns))
        sql = f"insert into {table} ({names}) values ({marks}) returning id"
        return self.rows(sql, *columns.values())[0]["id"]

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


def session_user(installation, login="autor@example.com", type="developer", fullname="Ana"):
    """A users row and the `user_data` that the login writes for it."""
    with installation.connect() as connection:
        connection.execute("delete from users where login = %s", (login,))
        id = connection.execute(
            "insert into users (login, type, fullname) values (%s, %s, %s) returning id",
            (login, type, fullname),
        ).fetchone()[0]
    return {
        "id": id,
        "login": login,
        "fullname": fullname,
        "type": type,
        "externalid": None,
        "dashboarddefault_id": None,
        "logindate": datetime(2026, 1, 2, 3, 4, 5),
        "ip_address": "10.0.0.7",
    }


def open_page(user, **state) -> AppTest:
    at = AppTest.from_file(str(MAIN), default_timeout=60)
    at.session_state["role"] = user["login"]
    at.session_state["user_data"] = user
    for key, value in state.items():
        at.session_state[key] = value
    at.switch_page(PAGE)
    return at.run()


def texts(elements) -> list[str]:
    return [element.value for element in elements]


def _load(name, file):
    # The Chromium fixtures and helpers of the browser journeys, shared rather than repeated.
    import importlib.util

    path = Path(__file__).resolve().parents[1] / "browser" / file
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_harness = _load("tasks_browser_harness", "conftest.py")
browsing = _load("tasks_browser_browsing", "browsing.py")
browser = _harness.browser
page = _harness.page


@pytest.fixture(scope="session")
def app_server(installation, tmp_path_factory):
    """The application served by the framework in a process of its own; gives its address."""
    log = tmp_path_factory.mktemp("tasks_app") / "app.log"
    app = _harness.AppProcess(MAIN, installation.home, log)
    try:
        app.wait_until_healthy()
        yield app.base
    finally:
        app.stop()
