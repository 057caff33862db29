"""What the load benchmarks run on: an installation with its users, one dashboard that every
user opens with parameters of their own, a task the scheduler runs every two seconds and the
API settings, written as the administration pages would write them.

Each user's dashboard shows one line made only of what is theirs: their login, the `loja`
parameter of their address, the option they chose, the grid row they selected and a sum that
the database works out from the last two. `expected_line` gives that line, so that a page
showing anything of another session is caught.
"""

import json
import os
from dataclasses import dataclass
from pathlib import Path

from bench.bench_viewer import publish_dashboard

USERS = 25
PASSWORD = "senha-de-carga"
ADMIN_LOGIN = "admin.carga@example.com"
ROWS = 5  # rows of each user's grid
OPTIONS = 30  # options of the choice, one per user and some to spare
RUNS_TABLE = "load_runs"

# The dashboard's widgets, as the widget editor stores them.
WIDGETS = [
    (
        "opcoes",
        "sql",
        {"sql": f"select g as id, 'Opção ' || g as label from generate_series(1, {OPTIONS}) g"},
    ),
    (
        "eu",
        "python",
        {
            "code": "param_loja = int(myparameters['loja'])\n"
            "quem = st.session_state['user_data']['login']\n"
            "st.session_state.corridas = st.session_state.get('corridas', 0) + 1"
        },
    ),
    (
        "escolha",
        "selectbox",
        {"label": '"Escolha"', "options": "DF:opcoes", "format_func": "_DF_", "key": ""},
    ),
    (
        "linhas",
        "sql",
        {
            # Kept a while in the process-wide result cache, which every session reaches.
            "ttl": "30",
            "sql": "select :param_loja * 100 + g as id, 'L' || :param_loja || '-' || g as codigo,"
            f" :escolha * g as valor from generate_series(1, {ROWS}) g order by g",
        },
    ),
    (
        "tb",
        "AgGrid",
        {
            "data": "linhas",
            "key": "",
            "height": "",
            "theme": "",
            "gridOptions": "",
            "allow_unsafe_jscode": "",
            "column_id_selected_rows": "id",
        },
    ),
    (
        "marca",
        "markdown",
        {
            "body": 'f"sessão={quem} loja={param_loja} escolha={escolha}'
            " linha={tb_selection['codigo'] if tb_selection else '-'}"
            " soma={int(linhas['valor'].sum())} corrida={st.session_state.corridas}\""
        },
    ),
    ("recalcular", "button", {"label": '"Recalcular"', "key": ""}),
]


@dataclass(frozen=True)
class Visitor:
    """One of the users and what their page must show."""

    number: int  # 1..USERS
    login: str

    @property
    def loja(self) -> int:
        return 100 + self.number

    @property
    def option(self) -> int:
        return self.number

    @property
    def row(self) -> int:  # the grid row they select, from 0
        return self.number % ROWS

    def query(self, dashboard: int) -> str:
        return f"/dash?dashboard_id={dashboard}&loja={self.loja}"

    def expected_line(self) -> str:
        """The dashboard's line without its run counter."""
        soma = self.option * sum(range(1, ROWS + 1))
        return (
            f"sessão={self.login} loja={self.loja} escolha={self.option}"
            f" linha=L{self.loja}-{self.row + 1} soma={soma}"
        )


@dataclass
class World:
    dashboard: int
    visitors: list[Visitor]
    admin: str  # a super-administrator's login, for the editor and the administration pages
    api_port: int
    api_login: str
    api_token: str


def _setting(key: str, value: str) -> None:
    from utils.library.db import Db

    Db(
        "insert into param (key, value) values (:k, :v) "
        "on conflict (key) do update set value = excluded.value",
        {"k": key, "v": value},
    ).execute(result=False)


def _user(login: str, kind: str, stored_password: str) -> int:
    from utils.library.db import Db

    return int(
        Db(
            "insert into users (login, password, type, fullname, active)"
            " values (:l, :p, :t, :f, true) returning id",
            {"l": login, "p": stored_password, "t": kind, "f": login.split("@")[0].title()},
        ).execute()["id"][0]
    )


def _scheduled_task() -> None:
    """A task that records each run, on a schedule of every two seconds."""
    from utils.library.db import Db

    Db(
        f"create table {RUNS_TABLE} (id serial primary key, mark text, at timestamp default now())"
    ).execute(result=False)
    code = (
        f"Db('insert into {RUNS_TABLE} (mark) values (:m)', {{'m': marca}}).execute(result=False)"
    )
    task = int(
        Db(
            "insert into tasks (name, title, command, parameters, active)"
            " values ('registra_carga', 'Registra carga', :c, 'marca=''sem''', true) returning id",
            {"c": code},
        ).execute()["id"][0]
    )
    Db(
        "insert into tasks_schedule (tasks_id, active, parametersvalues, year, month, day,"
        " day_of_week, hour, minute, second) values (:t, true, :p, '', '', '', '', '', '', '*/2')",
        {"t": task, "p": json.dumps({"marca": "agenda"})},
    ).execute(result=False)
    _setting("sys_scheduler_start", "true")


def _api_task(user: int) -> None:
    from utils.library.db import Db

    task = int(
        Db(
            "insert into tasks (name, title, command, parameters, api, active) values"
            " ('soma_carga', 'Soma', 'return {''soma'': a + b, ''quem'': current_user}',"
            " 'a=0, b=0', true, true) returning id"
        ).execute()["id"][0]
    )
    Db(
        "insert into tasks_security (tasks_id, users_id) values (:t, :u)", {"t": task, "u": user}
    ).execute(result=False)


def prepare(home: Path, url: str, api_port: int) -> World:
    """Everything the two cases need, written before the server starts."""
    os.environ["QORVA_DATABASE_URL"] = url
    os.environ["QORVA_HOME"] = str(home)
    os.chdir(home)
    from utils.library.db import Db
    from utils.library.login import hashPassword

    from bench import bench_api

    bench_api._prepare(url)  # the API's user, token and dynamic type
    api_user = int(
        Db("select id from users where login = :l", {"l": bench_api.LOGIN}).execute()["id"][0]
    )
    _api_task(api_user)
    _setting("sys_api_start", "true")
    _setting("sys_api_host", "127.0.0.1")
    _setting("sys_api_port", str(api_port))
    _scheduled_task()

    stored = hashPassword(PASSWORD)  # the slow hash once: every user has the same password
    _user(ADMIN_LOGIN, "superadmin", stored)
    visitors = [Visitor(n, f"carga{n:02d}@example.com") for n in range(1, USERS + 1)]
    ids = [_user(visitor.login, "user", stored) for visitor in visitors]
    return World(
        dashboard=publish_dashboard("Carga", WIDGETS, viewers=ids),
        visitors=visitors,
        admin=ADMIN_LOGIN,
        api_port=api_port,
        api_login=bench_api.LOGIN,
        api_token=bench_api.TOKEN,
    )


def scheduled_runs() -> int:
    from utils.library.db import Db

    return int(Db(f"select count(*) as n from {RUNS_TABLE}").execute()["n"][0])


def open_connections() -> int:
    """Connections to the system database other than this one."""
    from utils.library.db import Db

    return int(
        Db(
            "select count(*) as n from pg_stat_activity"
            " where datname = current_database() and pid <> pg_backend_pid()"
        ).execute()["n"][0]
    )
