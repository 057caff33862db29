"""The parameter store: named settings kept as text in the table `param` of the system database.

Nothing is cached: every read asks the database, so a setting written by any session on any
server is seen by the next read.
"""

from utils.library.db import Db


def get_Param(name, defaultvalue=None):
    """The stored text of `name`, or `defaultvalue` itself when nothing is stored."""
    rows = Db("select value from param where key = :key", {"key": str(name)}).execute()
    if rows.empty or rows.iat[0, 0] is None:
        return defaultvalue
    return rows.iat[0, 0]


def set_Param(name, value):
    """Stores str(value) under `name`, replacing what was there; None removes the setting."""
    if value is None:
        Db("delete from param where key = :key", {"key": str(name)}).execute(result=False)
        return
    Db(
        "insert into param (key, value) values (:key, :value) "
        "on conflict (key) do update set value = excluded.value",
        {"key": str(name), "value": str(value)},
    ).execute(result=False)
