"""The system database's address: from the secrets file, or the embedded server's."""

import psycopg
from psycopg import sql
from sqlalchemy.engine import URL, make_url
from sqlalchemy.exc import ArgumentError

from qorva.errors import QorvaError

DRIVER = "postgresql+psycopg"
# The oldest PostgreSQL still supported upstream; the system's SQL is written for it and later.
MINIMUM_VERSION = 15


def configured_url(secrets: dict, source: str = "the secrets file") -> URL | None:
    """The [connections.postgresql] entry of the secrets, with the driver the host uses."""
    entry = secrets.get("connections", {}).get("postgresql")
    if entry is None:
        return None
    where = f"[connections.postgresql] in {source}"
    if not isinstance(entry, dict):
        raise QorvaError(f"{where} must be a table")
    try:
        url = url_from_entry(entry)
    except (ArgumentError, ValueError, TypeError) as error:
        raise QorvaError(f"{where}: {error}") from None
    if url.get_backend_name() != "postgresql":
        raise QorvaError(f"{where} must name a PostgreSQL server, not {url.get_backend_name()}")
    return url.set(drivername=DRIVER)


def url_from_entry(entry: dict) -> URL:
    """The keys of a SQL connection entry: `url`, or `dialect`, `host`, `port`... separately."""
    if "url" in entry:
        url = make_url(entry["url"])
    else:
        dialect = entry.get("dialect", "postgresql")
        driver = entry.get("driver")
        url = URL.create(
            drivername=f"{dialect}+{driver}" if driver else dialect,
            username=entry.get("username"),
            password=entry.get("password"),
            host=entry.get("host"),
            port=int(entry["port"]) if entry.get("port") is not None else None,
            database=entry.get("database"),
            query=entry.get("query") or {},
        )
    return url


def normalize(url: str | URL) -> URL:
    url = make_url(url)
    if url.get_backend_name() != "postgresql":
        raise QorvaError(f"the system database must be PostgreSQL, not {url.get_backend_name()}")
    return url.set(drivername=DRIVER)


def conninfo(url: URL) -> dict:
    """Keyword arguments of psycopg.connect for a SQLAlchemy address."""
    info = {
        "host": url.host,
        "port": url.port,
        "dbname": url.database,
        "user": url.username,
        "password": url.password,
    }
    for key, value in url.query.items():
        info[key] = value[-1] if isinstance(value, tuple) else value
    return {key: value for key, value in info.items() if value is not None}


def describe(url: URL) -> str:
    """host:port/database, without the password, for messages."""
    info = conninfo(url)
    return f"{info.get('host', 'localhost')}:{info.get('port', 5432)}/{info.get('dbname', '')}"


def connect(url: URL, **options) -> psycopg.Connection:
    return psycopg.connect(**conninfo(url), **options)


def check(url: URL, timeout: int = 10) -> None:
    """Raises a one-line QorvaError when the server cannot be reached or refuses us."""
    try:
        with connect(url, connect_timeout=timeout, autocommit=True) as connection:
            connection.execute("select 1")
    except psycopg.Error as error:
        reason = " ".join(line.strip() for line in str(error).splitlines() if line.strip())
        raise QorvaError(f"cannot reach the database at {describe(url)}: {reason}") from None


# Where texts enciphered under the installation's code_key are kept: stored code (with its
# marker line, also inside the saved snapshots) in these tables and their report's queries,
# and the language-model keys.
CODE_TABLES = ("dashboard", "report", "tasks", "triggers")
CODE_MARKER = "{CRYPT"
MODEL_KEYS = ("sys_OPENAI_API_KEY", "sys_GEMINI_API_KEY")


def enciphered_texts(url: URL) -> str | None:
    """Where the database holds texts enciphered under code_key ("tasks.command", say), or
    None; a database without the system's tables holds none."""
    tables = [*CODE_TABLES, *(f"{table}_savepoints" for table in CODE_TABLES), "report_datasource"]
    with connect(url, autocommit=True) as connection:
        columns = connection.execute(
            "select table_name, column_name from information_schema.columns"
            " where table_schema = current_schema() and table_name = any(%s)"
            " and data_type in ('text', 'character varying', 'json', 'jsonb')"
            " order by table_name, ordinal_position",
            [tables],
        ).fetchall()
        for table, column in columns:
            found = connection.execute(
                sql.SQL("select 1 from {} where strpos({}::text, %s) > 0 limit 1").format(
                    sql.Identifier(table), sql.Identifier(column)
                ),
                [CODE_MARKER],
            ).fetchone()
            if found:
                return f"{table}.{column}"
        if connection.execute("select to_regclass('param') is not null").fetchone()[0]:
            found = connection.execute(
                "select key from param where key = any(%s) and coalesce(value, '') <> '' limit 1",
                [list(MODEL_KEYS)],
            ).fetchone()
            if found:
                return f"param {found[0]}"
    return None


def as_text(url: URL) -> str:
    return url.render_as_string(hide_password=False)


def require_version(connection: psycopg.Connection, url: URL) -> None:
    """Raises a one-line QorvaError when the server is older than MINIMUM_VERSION."""
    number = connection.info.server_version  # 150004 for 15.4
    if number < MINIMUM_VERSION * 10000:
        if number >= 100000:
            shown = f"{number // 10000}.{number % 10000}"
        else:  # 9.6.24 is 90624
            shown = f"{number // 10000}.{number // 100 % 100}.{number % 100}"
        raise QorvaError(
            f"the database at {describe(url)} runs PostgreSQL {shown}; "
            f"Qorva needs PostgreSQL {MINIMUM_VERSION} or later"
        )
