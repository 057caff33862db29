"""savelog: the log lines of the areas dash, task, api and sys, in rotating files under logs/.

The settings sys_log_dash, sys_log_task and sys_log_api choose per area: 0 nothing, 1 every
line, 2 errors only (lines whose pType is "error"). The area sys has no setting and logs all.
Logging never raises: a failure to log is dropped, and the caller's work goes on.

A library's own warnings and errors (`keep_library_lines`) are lines of an area too, rather
than lines of the server's output.
"""

import logging

from utils.library import resources

LEVEL_SETTINGS = {"dash": "sys_log_dash", "task": "sys_log_task", "api": "sys_log_api"}
AREAS = (*LEVEL_SETTINGS, "sys")
NOTHING, ALL, ERRORS = 0, 1, 2
FILE_BYTES = 5_000_000
FILES_KEPT = 5


def _level(area: str) -> int:
    setting = LEVEL_SETTINGS.get(area)
    if setting is None:
        return ALL
    from utils.library.param import get_Param

    try:
        stored = get_Param(setting, NOTHING)
    except Exception:
        return ERRORS  # the setting cannot be read (no database): keep the errors at least
    try:
        return int(str(stored or NOTHING).strip())
    except ValueError:
        return NOTHING


def _one_line(value) -> str:
    return str(value).replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


def _area(area) -> str:
    return str(area).lower() if str(area).lower() in AREAS else "sys"


def logs(area, pType=None) -> bool:
    """Whether savelog would write a line of this area and type: a caller asks before it gathers
    what a line would hold."""
    error = str(pType or "").lower() == "error"
    level = _level(_area(area))
    return level == ALL or (level == ERRORS and error)


def savelog(area, pType=None, pClass=None, pDef=None, pMessage=None, pData=None, *args, **more):
    """Writes one line to logs/<area>.log when the area's setting asks for it."""
    try:
        area = _area(area)
        error = str(pType or "").lower() == "error"
        if not logs(area, pType):
            return
        fields = [pType or "info", pClass, pDef, pMessage, pData, *args]
        fields += [f"{key}={value}" for key, value in more.items()]
        line = " | ".join(_one_line("" if field is None else field) for field in fields)
        logger = resources.rotating_logger(
            f"qorva.area.{area}.{resources.logs_dir().resolve()}",
            resources.logs_dir() / f"{area}.log",
            FILE_BYTES,
            FILES_KEPT,
        )
        logger.log(logging.ERROR if error else logging.INFO, "%s", line)
    except Exception:
        pass


class _AreaLines(logging.Handler):
    """A library's log records, as savelog lines of an area."""

    def __init__(self, area: str):
        super().__init__(logging.WARNING)
        self.area = area

    def emit(self, record: logging.LogRecord) -> None:
        failure = self.formatter or logging.Formatter()
        savelog(
            self.area,
            pType="error" if record.levelno >= logging.ERROR else "warning",
            pClass=record.name,
            pDef=record.funcName,
            pMessage=record.getMessage(),
            pData=failure.formatException(record.exc_info) if record.exc_info else None,
        )


def keep_library_lines(name: str, area: str) -> None:
    """The warnings and errors of the library logging under `name` go to the area's log, and
    no more to the server's output (where, with nobody handling them, they would be printed)."""
    logger = logging.getLogger(name)
    if not any(isinstance(handler, _AreaLines) for handler in logger.handlers):
        logger.addHandler(_AreaLines(area))
    logger.propagate = False
