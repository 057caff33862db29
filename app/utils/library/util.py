"""Table metadata of a connection, and a small process-wide cache of computed values."""

import copy
import threading
import time
from collections import OrderedDict

import pandas as pd
from sqlalchemy import inspect

from utils.library.db import get_engine

SYSTEM_SCHEMAS = {"information_schema", "pg_catalog", "pg_toast"}


def getTableMetadata(connection=None, table=None):
    """With no table: the names of the connection's tables and views (those outside the default
    schema as schema.name). With a table: a frame of its columns, `name`, `type`, `comment`,
    `nullable` and `default`, in table order."""
    inspector = inspect(get_engine(connection))
    if not table:
        names = sorted(inspector.get_table_names() + inspector.get_view_names())
        default = inspector.default_schema_name
        for schema in inspector.get_schema_names():
            if schema == default or schema in SYSTEM_SCHEMAS or schema.startswith("pg_"):
                continue
            found = inspector.get_table_names(schema) + inspector.get_view_names(schema)
            names += sorted(f"{schema}.{name}" for name in found)
        return names
    schema, _, name = str(table).rpartition(".")
    columns = inspector.get_columns(name, schema or None)
    return pd.DataFrame(
        {
            "name": [column["name"] for column in columns],
            "type": [str(column["type"]) for column in columns],
            "comment": [column.get("comment") for column in columns],
            "nullable": [column.get("nullable") for column in columns],
            "default": [column.get("default") for column in columns],
        },
        dtype=object,
    )


_values: OrderedDict = OrderedDict()
_values_lock = threading.Lock()
CACHED_VALUES = 256


def get_value_from_cache(key, compute=None, ttl=60.0):
    """The value kept under `key` for `ttl` seconds, computed by `compute()` when missing or
    old (None when there is nothing to compute it with). Callers get copies."""
    now = time.monotonic()
    with _values_lock:
        entry = _values.get(key)
        if entry is not None and entry[0] > now:
            _values.move_to_end(key)
            return copy.deepcopy(entry[1])
    if compute is None:
        return None
    value = compute()
    with _values_lock:
        _values[key] = (now + float(ttl), copy.deepcopy(value))
        _values.move_to_end(key)
        while len(_values) > CACHED_VALUES:
            _values.popitem(last=False)
    return value
