"""The installation folder: the server's working directory and all the state it keeps."""

import os
import re
import secrets
import stat
import tempfile
import tomllib
from dataclasses import dataclass
from pathlib import Path

from qorva.errors import QorvaError

# Our address and port come from the command line and override what stands here.
CONFIG = """\
# Written by qorva on the first start; yours to change.
[server]
headless = true
fileWatcherType = "none"
runOnSave = false

[browser]
gatherUsageStats = false

[client]
showSidebarNavigation = false
toolbarMode = "minimal"

[theme]
primaryColor = "#176e80"

[runner]
# The libraries are frozen out of the collector at start-up; a full collection
# after every script run would walk them all again.
postScriptGC = false
"""

STYLE = """\
/* Written by qorva on the first start; yours to change. */
:root {
  --qorva-accent: #2f5d8a;
  --qorva-border: #d5dbe1;
}
h1, h2, h3 { font-weight: 600; letter-spacing: -0.01em; }
a { color: var(--qorva-accent); }
div[data-testid="stForm"] { border: 1px solid var(--qorva-border); border-radius: 6px; }
"""

# The keys the host needs in the [qorva] table of the secrets file.
SECRET_KEYS = ("code_key", "package_key")


@dataclass
class Home:
    path: Path
    config: dict
    secrets: dict
    missing_keys: tuple = ()  # keys of SECRET_KEYS that the secrets file still lacks

    @property
    def config_file(self) -> Path:
        return self.path / ".streamlit" / "config.toml"

    @property
    def secrets_file(self) -> Path:
        return self.path / ".streamlit" / "secrets.toml"


def prepare(path: str | os.PathLike, complete: bool = True) -> Home:
    """Creates what is missing in the installation folder and reads its settings. With
    complete=False the keys missing from the secrets file are named in `missing_keys` and left
    to complete_secrets(), which a start calls once it can look into the database."""
    path = Path(path).absolute()
    try:
        path.mkdir(mode=0o700, parents=True, exist_ok=True)
        settings = private_folder(path / ".streamlit")
        private_folder(path / "logs")
        config_file = settings / "config.toml"
        write_new(config_file, CONFIG, 0o644)
        style = path / "static" / "css" / "style.css"
        for folder in (style.parent.parent, style.parent):  # served, and written by us alone
            folder.mkdir(mode=0o755, exist_ok=True)
        write_new(style, STYLE, 0o644)
        config = read_toml(config_file)
        home = Home(path, config, {})
        home.secrets, home.missing_keys = _read_secrets(home.secrets_file)
        if complete:
            complete_secrets(home)
    except OSError as error:
        raise QorvaError(f"cannot prepare the installation folder {path}: {error}") from None
    return home


def complete_secrets(home: Home, enciphered_texts=None) -> None:
    """Writes the keys missing from the secrets file (the whole file on a first start), keeping
    every line the user wrote. `enciphered_texts()` tells where the database holds texts
    enciphered under code_key, or None: while it does, no new code_key is made, since none but
    the lost one deciphers them."""
    if not home.missing_keys:
        return
    file = home.secrets_file
    if "code_key" in home.missing_keys and enciphered_texts is not None:
        found = enciphered_texts()
        if found:
            raise QorvaError(
                f"{file} has no [qorva] code_key, and the database holds texts enciphered "
                f"with it ({found}): put that code_key back; a new one would not decipher them"
            )
    try:
        if write_new(file, _new_secrets(), 0o600):
            home.secrets, home.missing_keys = read_toml(file), ()
            return
        home.secrets = _complete_secrets(file)
        home.missing_keys = ()
    except OSError as error:
        raise QorvaError(f"cannot write {file}: {error}") from None


def _read_secrets(file: Path) -> tuple[dict, tuple]:
    """The secrets file's values and the keys of ours it lacks (all of them: no file yet)."""
    if not file.exists():
        return {}, SECRET_KEYS
    values = read_toml(file)
    if file.stat().st_mode & 0o077:
        os.chmod(file, 0o600)
    table = values.get("qorva")
    if table is not None and not isinstance(table, dict):
        raise QorvaError(f"{file}: 'qorva' must be a table holding {', '.join(SECRET_KEYS)}")
    return values, tuple(name for name in SECRET_KEYS if name not in (table or {}))


def private_folder(path: Path) -> Path:
    """Makes the folder if missing and leaves it to its owner alone, whoever made it before,
    with the files it holds."""
    path.mkdir(mode=0o700, parents=True, exist_ok=True)
    if path.stat().st_mode & 0o077:
        os.chmod(path, 0o700)
        for entry in path.iterdir():
            info = entry.lstat()
            if stat.S_ISREG(info.st_mode) and info.st_mode & 0o077:
                os.chmod(entry, stat.S_IMODE(info.st_mode) & 0o700)
    return path


def read_toml(file: Path) -> dict:
    try:
        with open(file, "rb") as f:
            return tomllib.load(f)
    except tomllib.TOMLDecodeError as error:
        raise QorvaError(f"{file} is not valid TOML: {error}") from None
    except UnicodeDecodeError as error:
        raise QorvaError(f"{file} is not valid TOML: {error}") from None


def write_new(file: Path, text: str, mode: int) -> bool:
    """Writes a file that does not exist yet, whole or not at all; False when it existed."""
    if file.exists():
        return False
    temporary = _write_temporary(file, text, mode)
    try:
        os.link(temporary, file)  # fails if another start wrote it meanwhile
    except FileExistsError:
        return False
    finally:
        os.unlink(temporary)
    return True


def replace(file: Path, text: str, mode: int) -> None:
    temporary = _write_temporary(file, text, mode)
    os.replace(temporary, file)


def _write_temporary(file: Path, text: str, mode: int) -> str:
    fd, temporary = tempfile.mkstemp(dir=file.parent, prefix=f".{file.name}.")
    try:
        os.fchmod(fd, mode)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
    except BaseException:
        os.unlink(temporary)
        raise
    return temporary


def _key_lines(names) -> str:
    return "".join(f'{name} = "{secrets.token_urlsafe(32)}"\n' for name in names)


def _new_secrets() -> str:
    return "# Written by qorva on the first start. Keep this file private.\n[qorva]\n" + _key_lines(
        SECRET_KEYS
    )


def _complete_secrets(file: Path) -> dict:
    """Adds the keys missing from a secrets file, keeping every line the user wrote."""
    values, missing = _read_secrets(file)
    if not missing:
        return values
    text = file.read_text(encoding="utf-8")
    completed = _insert_keys(text, list(missing))
    try:
        values = tomllib.loads(completed)
        assert all(name in values["qorva"] for name in SECRET_KEYS)
    except (tomllib.TOMLDecodeError, AssertionError, KeyError, TypeError):
        raise QorvaError(
            f"{file}: cannot add {', '.join(missing)} to the [qorva] table; add them yourself"
        ) from None
    replace(file, completed, 0o600)
    return values


_QORVA_HEADER = re.compile(r"""^[ \t]*\[[ \t]*(qorva|"qorva"|'qorva')[ \t]*\][ \t]*(#.*)?$""", re.M)


def _insert_keys(text: str, names: list[str]) -> str:
    header = _QORVA_HEADER.search(text)
    if header:
        at = header.end()
        if at == len(text):
            return text + "\n" + _key_lines(names)
        at += 1  # past the header's line break
        return text[:at] + _key_lines(names) + text[at:]
    if text and not text.endswith("\n"):
        text += "\n"
    return text + ("\n" if text.strip() else "") + "[qorva]\n" + _key_lines(names)
