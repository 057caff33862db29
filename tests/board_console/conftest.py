"""The dashboard list page against the real database, in AppTest, with the editor's helpers
(tests/workspace/conftest.py)."""

import pytest
import workspace.conftest as editor
from workspace.conftest import button, choices_hold_typed_values, grid, open_page, store, texts

__all__ = ["button", "choices_hold_typed_values", "editor", "grid", "open_page", "store", "texts"]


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
