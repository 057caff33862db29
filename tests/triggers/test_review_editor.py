"""The trigger code editor's height follows the user's grid height setting: 210 pixels less, so
90 with no setting; a setting that leaves less still gives an editor one can type in."""

import json

import pytest

from .trigger_helpers import open_page, session_user


@pytest.fixture
def chosen(monkeypatch):
    """The grid as a stand-in that reports the rows of these ids as selected."""
    import utils.library.grid as adapter

    ids: list[int] = []

    def grid(data, *args, **kwargs):
        return {"selected_rows_id": [str(i) for i in ids], "columns_state": None}

    monkeypatch.setattr(adapter, "AgGrid", grid)
    return ids


def editor_heights(at, key):
    found = []

    def walk(node):
        for child in getattr(node, "children", {}).values():
            proto = getattr(child, "proto", None)
            if type(child).__name__ == "UnknownElement" and key in proto.id:
                found.append(json.loads(proto.json_args).get("height"))
            walk(child)

    walk(at._tree)
    return found


@pytest.mark.parametrize(
    ("setting", "editor"), [(None, 90), ("600", 390), ("300", 90), ("250", 90), ("-5", 90)]
)
def test_the_editor_is_the_setting_less_210(triggers, installation, chosen, setting, editor):
    user = session_user(installation)
    key = f"sys_editor_grid_height_{user['id']}"
    triggers.rows("delete from param where key = %s returning key", key)
    if setting:
        triggers.rows("insert into param (key, value) values (%s, %s) returning key", key, setting)
    try:
        trigger = triggers.add("t", "pass")
        chosen.append(trigger)
        at = open_page(user)
        [button] = [b for b in at.button if b.key == "btn_edit"]
        at = button.click().run()
        assert not at.exception
        assert editor_heights(at, f"triggercode_{trigger}") == [editor]
    finally:
        triggers.rows("delete from param where key = %s returning key", key)
