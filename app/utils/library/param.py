"""The parameter store: named settings kept as text in the table `param` of the system database.

A page run reads the system settings (`sys_*`) in one query, at its first read, and keeps them
for that run only; any other key is read alone, once a run, and from then on that query also
reads it for the process's later runs, so a dashboard's own keys cost no round trip of their
own. A write in the run is seen at once
by the same run; every other session and server sees it on its next run. Outside a page run
(scheduler, API, tasks) every read asks the database, and inside a `transaction()` the reads go
through the transaction's connection, so they see its writes.

The access check that opens every page run reads through `with_settings`, which brings the
run's settings in the same round trip.
"""

from utils.library.db import SYSTEM, Db, rows_together, transaction_open

_RUN_KEY = "_qorva_run_settings"
_SYSTEM = (
    "select key, value from param where key like 'sys\\_%' and key not like 'sys\\_editor\\_%'"
)
_WITH_KEYS = (
    "select key, value from param where (key like 'sys\\_%' and key not like 'sys\\_editor\\_%')"
    " or key = any(:keys)"
)
_ONE = "select value from param where key = :key"
_UNREAD = object()  # a key of the run's copy that must be read again

# Keys that page runs read alone, the most recent last; the run's query asks for them too.
_ALONE: dict[str, None] = {}
_ALONE_LIMIT = 512


def _read_alone(key: str) -> None:
    _ALONE.pop(key, None)
    _ALONE[key] = None
    if len(_ALONE) > _ALONE_LIMIT:
        del _ALONE[next(iter(_ALONE))]


def _system(key: str) -> bool:
    """Whether the run's one query reads this key: absent from its answer, it is not stored."""
    return key.startswith("sys_") and not key.startswith("sys_editor_")


def _page_run():
    """The framework's context of the page run of this thread, or None."""
    try:
        from streamlit.runtime.scriptrunner import get_script_run_ctx
    except ImportError:
        return None
    return get_script_run_ctx(suppress_warning=True)


def _run_context():
    """The page run whose settings may be kept: None outside one, and inside a transaction."""
    return None if transaction_open() else _page_run()


def _held(context) -> dict | None:
    # The framework gives each run, and each fragment run, a new cursors mapping.
    kept = getattr(context, _RUN_KEY, None)
    return kept[1] if kept is not None and kept[0] is context.cursors else None


def _loading() -> tuple[list, Db]:
    """The keys read alone so far, and the query that reads them with the system settings."""
    keys = list(_ALONE)
    return keys, Db(_WITH_KEYS, {"keys": keys}) if keys else Db(_SYSTEM)


def _hold(context, keys: list, rows) -> dict:
    settings = dict.fromkeys(keys)
    settings.update(rows)
    setattr(context, _RUN_KEY, (context.cursors, settings))
    return settings


def _kept(load: bool) -> dict | None:
    """The settings kept for this page run (read now when `load`); None outside a page run,
    inside a transaction, or when not loaded and not asked to."""
    context = _run_context()
    if context is None:
        return None
    settings = _held(context)
    if settings is not None or not load:
        return settings
    keys, query = _loading()
    return _hold(context, keys, query.rows())


def with_settings(read: Db):
    """(column names, rows) of a small read of the system database (Db.rows); when the page
    run has not read its settings yet, they come in the same round trip."""
    context = _run_context()
    if context is None or _held(context) is not None or read.pdatabase not in (None, "", SYSTEM):
        return read.rows(names=True)
    keys, query = _loading()
    answer, (_, settings) = rows_together([read, query])
    _hold(context, keys, settings)
    return answer


def get_Param(name, defaultvalue=None):
    """The stored text of `name`, or `defaultvalue` itself when nothing is stored."""
    key = str(name)
    kept = _kept(load=True)
    value = _UNREAD if kept is None else kept.get(key, None if _system(key) else _UNREAD)
    if value is _UNREAD:
        rows = Db(_ONE, {"key": key}).rows()
        value = rows[0][0] if rows else None
        if kept is not None:
            kept[key] = value
            _read_alone(key)
    return defaultvalue if value is None else value


def set_Param(name, value):
    """Stores str(value) under `name`, replacing what was there; None removes the setting."""
    key = str(name)
    if value is None:
        Db("delete from param where key = :key", {"key": key}).execute(result=False)
    else:
        Db(
            "insert into param (key, value) values (:key, :value) "
            "on conflict (key) do update set value = excluded.value",
            {"key": key, "value": str(value)},
        ).execute(result=False)
    kept = _kept(load=False)
    if kept is not None:
        kept[key] = None if value is None else str(value)
    else:
        _forget(key)


def _forget(key: str) -> None:
    """After a write the run does not keep (one inside a transaction, which may yet be rolled
    back), the run reads the key again."""
    context = _page_run()
    kept = getattr(context, _RUN_KEY, None) if context is not None else None
    if kept is not None:
        kept[1][key] = _UNREAD  # a system key too, which is otherwise taken as absent
