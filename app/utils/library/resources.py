"""What the installation gives the host: its secrets, its log folder, loggers, login code, flags.

The installation is the server's working directory: `.streamlit/secrets.toml` and `logs/` are
found from there on every call, so a test or a tool that changes directory sees its own.
"""

import hashlib
import logging
import logging.handlers
import os
import sys
import threading
import tomllib
from pathlib import Path

from qorva.home import private_folder

SECRETS_FILE = Path(".streamlit") / "secrets.toml"
_SECRETS_TEXT = str(SECRETS_FILE)
LOGS_DIR = "logs"


class SecretsError(ValueError):
    """The secrets file cannot be read."""


# The parsed secrets file, read again when it changes. `version` grows with each new reading so
# that callers can key their own caches on it.
_secrets_lock = threading.Lock()
_secrets = {"path": None, "stamp": None, "version": 0, "value": {}}


def home() -> Path:
    return Path.cwd()


def secrets_file() -> Path:
    return home() / SECRETS_FILE


def secrets_state() -> tuple[int, dict]:
    """(version, secrets): the parsed secrets file, {} when there is none. Do not change it."""
    # Asked on every connection's look-up, several times a page run: the path as a plain text,
    # a third of the time of the same look through pathlib.
    path = os.path.join(os.getcwd(), _SECRETS_TEXT)
    try:
        info = os.stat(path)
        stamp = (info.st_mtime_ns, info.st_size, info.st_ino)
    except FileNotFoundError:
        stamp = None
    with _secrets_lock:
        if _secrets["path"] == path and _secrets["stamp"] == stamp:
            return _secrets["version"], _secrets["value"]
        value = {}
        if stamp is not None:
            try:
                value = tomllib.loads(Path(path).read_text(encoding="utf-8"))
            except (OSError, UnicodeDecodeError, tomllib.TOMLDecodeError) as error:
                raise SecretsError(f"{SECRETS_FILE} não pode ser lido: {error}") from None
        _secrets.update(path=path, stamp=stamp, value=value, version=_secrets["version"] + 1)
        return _secrets["version"], value


def secrets() -> dict:
    return secrets_state()[1]


def installation_secret(name: str) -> str:
    """A key of the [qorva] table of the secrets file, such as code_key or package_key."""
    value = secrets().get("qorva", {}).get(name)
    if not isinstance(value, str) or not value:
        raise SecretsError(f"{SECRETS_FILE} não tem a chave [qorva] {name}")
    return value


def logs_dir() -> Path:
    return private_folder(home() / LOGS_DIR)


_loggers_lock = threading.Lock()


def rotating_logger(name: str, file: Path, max_bytes: int, backups: int) -> logging.Logger:
    """A logger of its own (not propagated) writing to `file`, rotated by size. A logger of the
    same name that wrote elsewhere has its file closed and writes to `file` from now on."""
    logger = logging.getLogger(name)
    target = str(file.absolute())
    with _loggers_lock:
        if [getattr(handler, "baseFilename", None) for handler in logger.handlers] == [target]:
            return logger
        for handler in list(logger.handlers):
            logger.removeHandler(handler)
            handler.close()
        private_folder(file.parent)
        handler = PrivateRotatingFileHandler(
            file, maxBytes=max_bytes, backupCount=backups, encoding="utf-8", delay=True
        )
        handler.setFormatter(logging.Formatter("%(asctime)s %(levelname)s %(message)s"))
        logger.addHandler(handler)
        logger.setLevel(logging.INFO)
        logger.propagate = False
    return logger


class PrivateRotatingFileHandler(logging.handlers.RotatingFileHandler):
    """Log files only their owner reads, whatever the process's umask.

    A file that cannot be written (its disk full, something else in its place) costs no line
    of the work that logs, and the output hears of it once, in one line without the line's
    own text, until the file is written again."""

    _failing = False
    _failed_now = False

    def _open(self):
        stream = super()._open()
        os.fchmod(stream.fileno(), 0o600)
        return stream

    def emit(self, record):
        self._failed_now = False
        super().emit(record)
        if not self._failed_now:
            self._failing = False

    def handleError(self, record):
        self._failed_now = True
        if self._failing:
            return
        self._failing = True
        error = sys.exc_info()[1]
        reason = getattr(error, "strerror", None) or type(error).__name__
        print(f"qorva: cannot write the log {self.baseFilename}: {reason}", file=sys.stderr)


def get_logger(fullname):
    """The page log of one account: logs/users/<digest>.log under the installation.

    The log belongs to the signed-in account, by its id, so a renamed login keeps its file and
    its one handler; without an account, to the name. The file is named by a digest, never by
    the name itself.
    """
    where = str(logs_dir().resolve())
    account = _signed_in_account()
    owner = f"id:{account}" if account is not None else f"name:{fullname or ''}"
    digest = hashlib.sha256(f"{where}\0{owner}".encode()).hexdigest()[:20]
    return rotating_logger(
        f"qorva.user.{digest}", Path(where) / "users" / f"{digest}.log", 1_000_000, 3
    )


def _signed_in_account():
    from streamlit import session_state
    from streamlit.runtime.scriptrunner import get_script_run_ctx

    if get_script_run_ctx(suppress_warning=True) is None:
        return None  # no page run: a tool, the scheduler, a test outside a page
    data = session_state.get("user_data")
    account = data.get("id") if isinstance(data, dict) else None
    return None if account is None or isinstance(account, bool) else account


def init_login():
    """The login-integration code the administrators keep in the setting sys_init_login, or ""."""
    from utils.library.param import get_Param

    code = get_Param("sys_init_login", "")
    return code if isinstance(code, str) and code.strip() else ""


# Whether this process started the background scheduler. The scheduler module reads and writes
# the key of this mapping; set_scheduler_started does it under the lock.
_scheduler_lock = threading.Lock()
_scheduler_flag = {"scheduler_started": 0}


def get_scheduler_started() -> dict:
    return _scheduler_flag


def set_scheduler_started(value) -> int:
    """Sets the flag and returns what it was, in one step: a second starter sees 1."""
    with _scheduler_lock:
        previous = _scheduler_flag["scheduler_started"]
        _scheduler_flag["scheduler_started"] = value
        return previous
