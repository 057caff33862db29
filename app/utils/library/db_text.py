"""SQL text for Db: where the binds are, how their values go to a driver, and the clauses that
the table methods (select, insert, update, delete) build from plain dictionaries.

Nothing here touches a connection: each function takes text and values and gives text and
values.
"""

import json
import math
import re
from datetime import date, datetime, timedelta
from datetime import time as time_of_day
from decimal import Decimal
from uuid import UUID

import numpy as np
import pandas as pd

from utils.library import sqlbinds

# -- where the binds are -------------------------------------------------------------------------


def find_binds(sql: str) -> list[tuple[int, int, str]]:
    """Where the binds of `sql` are: (start of the colon, end of the name, name), in order.

    A bind is a colon followed by a name: a letter, "_" or any character beyond ASCII (so
    `:mês` is one name), then letters, digits, "_" and characters beyond ASCII. Not binds:
    anything inside '...' (a doubled quote stays inside; in E'...' a backslash escapes too),
    "..." identifiers, -- and /* */ comments (nested), $$ or $tag$ quoted bodies (a $ right
    after a name character, and $1, open none), and the `::` of a cast with the type after it.
    `:id::int` and `:id ::varchar` are the bind id with a cast. A colon before a digit or a
    blank is left alone; so is `:=`. The code generator scans with the same rules.
    """
    return sqlbinds.find_binds(sql)


def split_statements(sql: str) -> list[str]:
    """The statements of a script, split at the semicolons that find_binds would see."""
    return [part for part in sqlbinds.split_statements(sql) if first_word(part)]


_LEADING = re.compile(r"(?:\s+|--[^\r\n]*(?:[\r\n]|$)|/\*.*?\*/)*", re.S)
_WORD = re.compile(r"[A-Za-z_]+")


def first_word(statement: str) -> str:
    """The statement's first keyword in lower case, "" when it holds only blanks and comments."""
    start = _LEADING.match(statement).end()
    if start >= len(statement):
        return ""
    word = _WORD.match(statement, start)
    return word.group(0).lower() if word else statement[start]


# -- bind values ---------------------------------------------------------------------------------


def json_text(value) -> str:
    return json.dumps(value, ensure_ascii=False, default=str)


def bind_value(value, arrays: bool):
    """A value as the driver takes it. Texts stay untyped, so the server casts them to the
    column's type ('10' into an integer, '2024-01-31' into a date); a dict becomes JSON text;
    a list becomes an array (`= any(:ids)`), or JSON text where there are no arrays."""
    if value is None or isinstance(value, (str, bool, int)):
        return value
    if isinstance(value, float):
        return None if math.isnan(value) else value
    if value is pd.NA or value is pd.NaT:
        return None
    if isinstance(value, np.datetime64):
        return None if np.isnat(value) else pd.Timestamp(value).to_pydatetime()
    if isinstance(value, np.generic):
        return bind_value(value.item(), arrays)
    if isinstance(value, pd.Timestamp):
        return value.to_pydatetime()
    if isinstance(value, np.ndarray):
        value = value.tolist()
    if isinstance(value, dict):
        return json_text(value)
    if isinstance(value, (list, tuple, set, frozenset)):
        items = [bind_value(item, arrays) for item in value]
        return items if arrays else json_text(items)
    if isinstance(value, (bytearray, memoryview)):
        return bytes(value)
    if not arrays and isinstance(value, (Decimal, UUID, date, time_of_day, timedelta)):
        return value.isoformat(sep=" ") if isinstance(value, datetime) else str(value)
    return value


class BindError(ValueError):
    """A :name of the text has no value among the parameters."""


_PLACEHOLDERS = {
    "format": lambda i, name: "%s",
    "pyformat": lambda i, name: f"%({name})s",
    "qmark": lambda i, name: "?",
    "numeric": lambda i, name: f":{i + 1}",
    "named": lambda i, name: f":{name}",
}


def render(sql: str, params, style: str, arrays: bool, unbound_as_null: bool = False):
    """(text for the driver, its parameters): each :name becomes the style's placeholder.

    Without parameters, or without binds in the text, the text goes unchanged and without
    parameters, so that a script's % and colons reach the server as written.
    """
    binds = find_binds(sql)
    if not binds or not (params or unbound_as_null):
        return sql, None
    params = params or {}
    placeholder = _PLACEHOLDERS[style]
    escape_percent = style in ("format", "pyformat")
    pieces, values, last = [], [], 0
    for start, end, name in binds:
        if name in params:
            value = bind_value(params[name], arrays)
        elif unbound_as_null:
            value = None
        else:
            raise BindError(f"O parâmetro :{name} não tem valor")
        text = sql[last:start]
        pieces.append(text.replace("%", "%%") if escape_percent else text)
        pieces.append(placeholder(len(values), f"p{len(values)}"))
        values.append(value)
        last = end
    tail = sql[last:]
    pieces.append(tail.replace("%", "%%") if escape_percent else tail)
    if style in ("pyformat", "named"):
        values = {f"p{i}": value for i, value in enumerate(values)}
    return "".join(pieces), values


# -- names ---------------------------------------------------------------------------------------

IDENTIFIER = re.compile(r"[^\W\d]\w*\Z")
_DIRECTION = re.compile(r"(?i)(asc|desc)(\s+nulls\s+(first|last))?\Z")


def quote_identifier(name: str) -> str:
    return '"' + str(name).replace('"', '""') + '"'


_NAME_PART = r'\s*(?:"(?:[^"]|"")+"|[^."]*[^."\s])\s*'
_TABLE = re.compile(rf"{_NAME_PART}(?:\.{_NAME_PART}){{0,2}}\Z")


def quote_table(name: str) -> str:
    """A table name as identifiers: `param`, `public.param` and `"My table"` are all fine."""
    name = str(name)
    if not _TABLE.match(name):
        raise ValueError(f"Nome de tabela inválido: {name!r}")
    parts = re.findall(r'"(?:[^"]|"")+"|[^."]+', name)
    return ".".join(
        part.strip() if part.strip().startswith('"') else quote_identifier(part.strip())
        for part in parts
    )


# -- clauses -------------------------------------------------------------------------------------

ALL = object()  # returning: the whole rows


def expression(key) -> str:
    """A select-list key: a plain name is quoted, anything else is an expression as written."""
    return quote_identifier(key) if IDENTIFIER.match(str(key)) else str(key)


def bind(binds: dict, prefix: str, value) -> str:
    """Adds `value` to `binds` under a new name and gives its :name."""
    name = f"qorva_{prefix}{len(binds)}"
    while name in binds:
        name += "_"
    binds[name] = value
    return f":{name}"


def where(conditions, binds: dict, prefix: str, required: bool) -> str:
    """ " where ...": {column: value} (equal, joined by and; None is null), or an SQL condition
    with or without its "where". Nothing at all is refused when `required`."""
    if isinstance(conditions, dict) and conditions:
        tests = []
        for column, value in conditions.items():
            if value is None:
                tests.append(f"{quote_identifier(column)} is null")
            else:
                tests.append(f"{quote_identifier(column)} = {bind(binds, prefix, value)}")
        return " where " + " and ".join(tests)
    if isinstance(conditions, str) and conditions.strip():
        text = conditions.strip()
        return " " + text if first_word(text) == "where" else " where " + text
    if required:
        raise ValueError("Recusado: alteração ou exclusão sem condição atingiria a tabela toda")
    return ""


def order(orderby, fields: dict) -> str:
    """ " order by ...": {column or caption: "asc"/"desc"}, or a text."""
    if isinstance(orderby, dict) and orderby:
        terms = []
        for column, direction in orderby.items():
            direction = str(direction or "asc").strip()
            if not _DIRECTION.match(direction):
                raise ValueError(f"Ordem inválida para {column!r}: {direction!r}")
            # A key is quoted as a name (a column or a caption) unless it is one of the
            # expressions of the select list itself.
            term = (
                column
                if column in fields and not IDENTIFIER.match(str(column))
                else quote_identifier(column)
            )
            terms.append(f"{term} {direction}")
        return " order by " + ", ".join(terms)
    if isinstance(orderby, str) and orderby.strip():
        text = orderby.strip()
        return " " + text if text.lower().startswith("order") else " order by " + text
    return ""


def returning(wanted) -> str:
    """ " returning ...": ALL or "*" the whole rows, names, or a text; None or "" nothing."""
    if wanted is None or (isinstance(wanted, str) and not wanted.strip()):
        return ""
    if wanted is ALL or (isinstance(wanted, str) and wanted.strip() == "*"):
        return " returning *"
    if isinstance(wanted, str):
        names = [name.strip() for name in wanted.split(",")]
        if all(IDENTIFIER.match(name) for name in names):
            return " returning " + ", ".join(map(quote_identifier, names))
        return " returning " + wanted
    return " returning " + ", ".join(quote_identifier(name) for name in wanted)
