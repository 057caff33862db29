"""The dashboard list page against the real database, in AppTest, with the editor's helpers."""

import importlib.util
from pathlib import Path

import pytest


def _load(name, file):
    # The widget editor's fixtures (database rows, the grid's stand-in), shared, not repeated.
    path = Path(__file__).resolve().parents[1] / "workspace" / file
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


editor = _load("board_console_editor_fixtures", "conftest.py")
store = editor.store
grid = editor.grid
choices_hold_typed_values = editor.choices_hold_typed_values
open_page = editor.open_page
button = editor.button
texts = editor.texts


@pytest.fixture
def groups(store):
    made = []

    def group(name, *members):
        id = store.insert("usersgroups", name=name)
        made.append(id)
        for member in members:
            store.rows(
                "insert into users_usersgroups (users_id, usersgroups_id) values (%s, %s)",
                (member, id),
            )
        return id

    yield group
    if made:
        store.rows("delete from usersgroups where id = any(%s)", (made,))
