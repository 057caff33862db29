import stat
import tomllib

import pytest
from qorva.errors import QorvaError
from qorva.home import SECRET_KEYS, prepare


def mode(path):
    return stat.S_IMODE(path.stat().st_mode)


def test_first_start_writes_settings_privately(tmp_path):
    home = prepare(tmp_path / "new" / "home")

    settings = home.path / ".streamlit"
    assert mode(home.path) == 0o700
    assert mode(home.secrets_file) == 0o600
    config = tomllib.loads(home.config_file.read_text())
    assert config["server"]["headless"] is True
    assert config["server"]["fileWatcherType"] == "none"
    assert config["browser"]["gatherUsageStats"] is False
    assert config["client"] == {"showSidebarNavigation": False, "toolbarMode": "minimal"}
    assert config["runner"]["postScriptGC"] is False
    keys = home.secrets["qorva"]
    assert sorted(keys) == sorted(SECRET_KEYS)
    assert len({keys["code_key"], keys["package_key"]}) == 2
    assert all(len(value) >= 40 for value in keys.values())
    assert (home.path / "static" / "css" / "style.css").read_text().strip()
    assert not [p.name for p in settings.iterdir() if p.name.startswith(".")]  # no temporaries

    again = prepare(home.path)
    assert again.secrets == home.secrets


@pytest.mark.parametrize(
    "written, kept",
    [
        # No table of ours: it is appended after everything the user wrote.
        ('# mine\n[connections.other]\nurl = "sqlite:///x.db"', {}),
        # One key of ours: the other goes into the same table, which may come first.
        (
            '[qorva]  # keys\ncode_key = "mine"\n\n[connections.other]\nurl = "x"\n',
            {"code_key": "mine"},
        ),
        # Both keys: nothing changes.
        ('[qorva]\ncode_key = "a"\npackage_key = "b"\n', {"code_key": "a", "package_key": "b"}),
    ],
)
def test_user_secrets_get_only_the_missing_keys(tmp_path, written, kept):
    secrets_file = tmp_path / ".streamlit" / "secrets.toml"
    secrets_file.parent.mkdir()
    secrets_file.write_text(written)
    secrets_file.chmod(0o644)

    home = prepare(tmp_path)

    text = secrets_file.read_text()
    for line in written.splitlines():
        assert line in text.splitlines()
    values = tomllib.loads(text)
    assert values == home.secrets
    assert {k: v for k, v in values["qorva"].items() if k in kept} == kept
    assert sorted(values["qorva"]) == sorted(SECRET_KEYS)
    if len(kept) == len(SECRET_KEYS):
        assert text == written
    assert mode(secrets_file) == 0o600


@pytest.mark.parametrize("name", ["secrets.toml", "config.toml"])
def test_damaged_settings_are_named_and_left_alone(tmp_path, name):
    damaged = tmp_path / ".streamlit" / name
    damaged.parent.mkdir()
    damaged.write_bytes(b'[qorva\ncode_key = "x"\n')

    with pytest.raises(QorvaError) as failure:
        prepare(tmp_path)

    assert str(damaged) in str(failure.value)
    assert "line 1" in str(failure.value)
    assert damaged.read_bytes() == b'[qorva\ncode_key = "x"\n'


def test_folders_made_open_beforehand_become_private(tmp_path, monkeypatch):
    logs = tmp_path / "logs"
    logs.mkdir(mode=0o755)
    (logs / "sys.log").write_text("old line\n")
    (logs / "sys.log").chmod(0o644)
    (tmp_path / ".streamlit").mkdir(mode=0o755)
    monkeypatch.chdir(tmp_path)
    import os

    from utils.library import resources

    prepare(tmp_path)
    assert mode(logs) == mode(tmp_path / ".streamlit") == 0o700
    assert mode(logs / "sys.log") == 0o600

    (logs / "users").mkdir(mode=0o755)
    old_umask = os.umask(0o022)
    try:
        logger = resources.rotating_logger("qorva.test.private", logs / "users" / "a.log", 100, 1)
        logger.info("a line")
    finally:
        os.umask(old_umask)
        for handler in logger.handlers:
            handler.close()
    assert mode(logs / "users") == 0o700 and mode(logs / "users" / "a.log") == 0o600


def test_under_an_open_umask_nothing_of_the_home_is_writable_by_others(tmp_path):
    import os

    old_umask = os.umask(0)
    try:
        prepare(tmp_path / "home")
    finally:
        os.umask(old_umask)
    open_to_others = [
        str(found.relative_to(tmp_path))
        for found in (tmp_path / "home").rglob("*")
        if mode(found) & 0o022
    ]
    assert open_to_others == []
