"""The trigger code editor's height follows the user's grid height setting: 210 pixels less, so
90 with no setting; a setting that leaves less still gives an editor one can type in."""

import pytest
from harness import Grid, component_heights, stand_in_grid

from .trigger_helpers import open_page, session_user


@pytest.fixture
def chosen(monkeypatch):
    """The grid as a stand-in that reports the rows of these ids as selected."""
    return stand_in_grid(monkeypatch, Grid([])).chosen


@pytest.mark.parametrize(
    ("setting", "editor"), [(None, 90), ("600", 390), ("300", 90), ("250", 90), ("-5", 90)]
)
def test_the_editor_is_the_setting_less_210(
    triggers, installation, chosen, params, setting, editor
):
    user = session_user(installation)
    if setting:
        params(**{f"sys_editor_grid_height_{user['id']}": setting})
    trigger = triggers.add("t", "pass")
    chosen.append(trigger)
    at = open_page(user)
    [button] = [b for b in at.button if b.key == "btn_edit"]
    at = button.click().run()
    assert not at.exception
    assert component_heights(at, f"triggercode_{trigger}") == [editor]
