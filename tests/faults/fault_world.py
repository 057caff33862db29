"""What the fault tests share: a PostgreSQL cluster of their own, installation folders that name
it, and rows written and read straight in it."""

import shutil
import time
from pathlib import Path

import httpx
import psycopg
from harness import Database
from qorva import database, migrate
from qorva.embedded import EmbeddedPostgres
from qorva.home import prepare

# A task's code is a function body: this one records where it ran, and with which mark.
RECORD = (
    "import os\n"
    "Db('insert into fault_runs (mark, home) values (:m, :h)', "
    "{'m': marca, 'h': os.getcwd()}).execute(result=False)"
)
RUNS = (
    "create table if not exists fault_runs ("
    " id serial primary key, mark text, home text, at timestamptz default now())"
)


class Cluster(Database):
    """A PostgreSQL server the tests start, stop and start again; its address stays the same."""

    def __init__(self, folder: Path):
        super().__init__(None)
        self.server = EmbeddedPostgres(folder)
        self.url = self.server.start()
        migrate.apply(self.url)
        self.run(RUNS)

    def connect(self, autocommit: bool = True) -> psycopg.Connection:
        return database.connect(self.url, autocommit=autocommit)

    def setting(self, key, value) -> None:
        self.put_params(**{key: value})

    def user(self, login, password, type="superadmin", api_password=None) -> int:
        from utils.library.login import hashPassword

        id = self.insert(
            "users",
            login=login,
            type=type,
            fullname=login,
            active=True,
            password=hashPassword(password),
        )
        if api_password is not None:
            self.setting(f"user_bearer_{id}", hashPassword(api_password))
        return id

    def task(self, name, code=RECORD, parameters="marca='sem'", api=False) -> int:
        return super().task(name, code, parameters, api)

    def schedule(self, task, mark, **fields) -> int:
        return self.insert(
            "tasks_schedule",
            tasks_id=task,
            active=True,
            parametersvalues=f'{{"marca": "{mark}"}}',
            **fields,
        )

    def runs(self, mark) -> list[dict]:
        return self.rows("select home, at from fault_runs where mark = %s order by id", mark)

    def wait_for_runs(self, mark, count, timeout=30.0) -> list[dict]:
        deadline = time.monotonic() + timeout
        while len(found := self.runs(mark)) < count and time.monotonic() < deadline:
            time.sleep(0.2)
        return found

    def restart(self) -> None:
        self.stop()
        self.start()

    def stop(self) -> None:
        self.server.stop()

    def start(self) -> None:
        url = self.server.start()
        assert url == self.url, "the cluster came back on another address"

    def empty(self) -> None:
        """Leaves the schema, and no rows of the tests before."""
        tables = [
            row["tablename"]
            for row in self.rows(
                "select tablename from pg_tables where schemaname = 'public' "
                "and tablename <> 'qorva_migrations'"
            )
        ]
        self.run(f"truncate {', '.join(tables)} restart identity cascade")


class Homes:
    """Installation folders on the cluster; the first one's secrets (keys) go to the others."""

    def __init__(self, cluster: Cluster, folder: Path):
        self.cluster = cluster
        self.folder = folder
        self.made: list[Path] = []

    def new(self, notask: bool = False) -> Path:
        path = self.folder / f"home{len(self.made)}"
        if self.made:
            (path / ".streamlit").mkdir(parents=True, mode=0o700)
            shutil.copy(self.made[0] / ".streamlit" / "secrets.toml", path / ".streamlit")
            prepare(path)
        else:
            home = prepare(path)
            entry = f'\n[connections.postgresql]\nurl = "{database.as_text(self.cluster.url)}"\n'
            with open(home.secrets_file, "a", encoding="utf-8") as secrets:
                secrets.write(entry)
        if notask:
            (path / ".streamlit" / ".notask").write_text("")
        self.made.append(path)
        return path


def wait_for_answer(url: str, timeout: float = 30.0, **request) -> httpx.Response:
    """The first answer of a server that is starting: connection refusals are waited out."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return httpx.post(url, timeout=30, **request)
        except httpx.TransportError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
