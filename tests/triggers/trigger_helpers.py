"""What the trigger tests share: trigger rows written into the test installation's database,
the code that records what a trigger was given, and readers of the tables.

`Triggers.add(table, code, *flags, **columns)` writes an active trigger ("before_insert",
"after_update", ...) and gives its id; `Triggers.log()` gives what RECORD wrote, in order.
"""

import json

from harness import Database, enciphered, open_app, plain, texts
from harness import signed_user as session_user
from utils.library import triggers as triggers_module
from utils.library.db import Db

__all__ = ["enciphered", "plain", "session_user", "texts"]
TABLES = ("triggers_savepoints", "triggers")

ITEMS = "create table {name} (id integer primary key {auto}, name text, qty integer)"
SEEN = "create table trg_seen (id serial primary key, what text)"

# What a trigger body calls to record the names it was given.
RECORD = (
    "import json\n"
    "conn.query(None, pdatabase='postgresql').insert('trg_seen', {'what': json.dumps({"
    "'event': event, 'action': action, 'pdatabase': pdatabase, 'table': table, "
    "'new': new, 'old': old, 'params': params}, default=str)})\n"
)


class Triggers(Database):
    def add(self, table, code, *flags, connection="postgresql", name="t", active=True, **more):
        columns = {
            "connectionname": connection,
            "tablename": table,
            "triggername": name,
            "active": active,
            "triggercode": code,
            **{flag: True for flag in flags},
            **more,
        }
        id = self.insert("triggers", **columns)
        triggers_module.forget()
        return id

    def log(self) -> list[dict]:
        rows = Db("select what from trg_seen order by id").execute()
        return [json.loads(what) for what in rows["what"]]


def stored(table="trg_items", connection=None) -> list[dict]:
    frame = Db(f"select * from {table} order by id", pdatabase=connection).execute()
    return frame.astype(object).where(frame.notna(), None).to_dict(orient="records")


# -- the page ------------------------------------------------------------------------------------

PAGE = "pages/triggers.py"
BROWSER_KEY = "_df_utils.library.crud_triggers"
REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


def open_page(user, **state):
    return open_app(PAGE, user, state=state)
