"""Who enters the configuration page, what the chooser offers, and the file helpers."""

import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest
from utils.pyx import _settings_console as module

from .conftest import editors

ALL = [
    "Configurações",
    "Reports",
    "IA",
    "Estilo CSS",
    "Config.toml",
    "Secrets.toml",
    "Sobre o Qorva",
]


def texts(elements):
    return [element.value for element in elements]


@pytest.mark.parametrize("kind", ["user", "", "visitor", "Admin", None])
def test_only_staff_enter(open_settings, kind):
    at = open_settings(kind)
    assert not at.exception
    assert texts(at.error) == ["Ops! Permissão negada"]
    assert at.session_state["current_dash"] == "Admin-Config"
    assert "menu_config" not in at.session_state


@pytest.mark.parametrize(
    "kind, offered",
    [
        ("developer", [label for label in ALL if label != "Secrets.toml"]),
        ("admin", ALL),
        ("superadmin", ALL),
    ],
)
def test_the_chooser_offers_secrets_to_administrators_only(open_settings, kind, offered):
    at = open_settings(kind)
    assert not at.exception and not at.error
    [chooser] = at.button_group
    assert chooser.options == offered or [o.content for o in chooser.options] == offered
    assert chooser.value == "Configurações"
    assert texts(at.title) == ["Configurações"]


def test_a_developer_who_asks_for_the_secrets_sees_none(open_settings, home):
    (home / ".streamlit" / "secrets.toml").write_text('[qorva]\ncode_key = "segredo"\n')
    at = open_settings("developer", menu_config="Secrets.toml")
    assert not at.exception
    assert "config_secrets" not in editors(at)
    assert not any("segredo" in str(arguments) for arguments in editors(at).values())
    assert "Secrets.toml" not in texts(at.title)


def test_a_cleared_chooser_draws_the_style_editor(open_settings):
    at = open_settings("admin")
    at.button_group[0].set_value(None).run()
    assert [t.strip() for t in texts(at.title)] == ["Editor CSS"]


@pytest.mark.parametrize(
    "raw",
    [
        "Configurações".encode("latin-1"),
        b"a\xed\xa0\x80b",  # a surrogate
        b"a\xc0\x80b",  # an overlong zero
        b"a\xe0\x80\x80b",  # an overlong three-byte form
        b"a\xf4\x90\x80\x80b",  # beyond U+10FFFF
        b"a\xf5\x80\x80\x80b",
    ],
    ids=["latin-1", "surrogate", "overlong", "overlong-3", "beyond", "f5"],
)
def test_a_file_not_in_utf8_reads_as_latin1(home, raw):
    sheet = home / "static" / "css" / "latin.css"
    sheet.write_bytes(raw)
    try:
        assert module.load_file("static/css/latin.css") == raw.decode("latin-1")
    finally:
        sheet.unlink()


def test_load_and_save_keep_the_text_and_the_file_private(home):
    secrets = home / ".streamlit" / "secrets.toml"
    os.chmod(secrets, 0o600)
    text = '# Configurações\n[connections.x]\nurl = "sqlite://"\n'
    module.save_file(module.SECRETS_FILE_PATH, text)
    assert module.load_file(filename=module.SECRETS_FILE_PATH) == text
    assert stat.S_IMODE(secrets.stat().st_mode) == 0o600
    assert module.load_file("static/css/none.css") == ""
    assert sorted(p.name for p in secrets.parent.iterdir() if p.name.startswith(".secrets")) == []


FULL_DISK = """
import resource, signal, sys
from utils.pyx._settings_console import save_file
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (8, 8))
try:
    save_file("static/css/style.css", "x" * 100)
except OSError as error:
    print(error)
"""


def test_a_failed_write_leaves_the_file_whole(home):
    sheet = home / "static" / "css" / "style.css"
    sheet.write_text("body { color: red; }")
    # A write that runs out of room half-way, as on a full disk.
    app = Path(module.__file__).resolve().parents[2]
    done = subprocess.run(
        [sys.executable, "-c", FULL_DISK],
        cwd=home,
        env={**os.environ, "PYTHONPATH": str(app)},
        capture_output=True,
        text=True,
        check=True,
    )
    assert done.stdout.startswith("Não foi possível gravar static/css/style.css")
    assert sheet.read_text() == "body { color: red; }"
    assert [p.name for p in sheet.parent.iterdir()] == ["style.css"]
    with pytest.raises(OSError):
        module.save_file("no/such/folder/style.css", "x")
    with pytest.raises(TypeError):
        module.save_file(module.CSS_FILE_PATH, None)


def test_clearcache_reruns_only_when_asked():
    assert module.clearcache() is None
    assert module.clearcache(False) is None
