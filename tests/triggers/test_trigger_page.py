"""The trigger page in AppTest: who enters, the filters, the browser's draft marks and height,
the record form; and a record form of another table, whose writes run the table's triggers.
What needs a selected row in the grid is the browser journey's."""

from pathlib import Path

import harness
import pytest
from streamlit.testing.v1 import AppTest

from .trigger_helpers import (
    BROWSER_KEY,
    RECORD,
    REFUSAL,
    enciphered,
    open_page,
    session_user,
    stored,
    texts,
)

ITEMS_APP = Path(__file__).resolve().parent / "apps" / "items.py"
ADD = "{}_btn_new_"


def listed(at):
    return sorted(at.session_state[BROWSER_KEY]["id"])


def select(at, label, value):
    [box] = [box for box in at.selectbox if box.label == label]
    return box.set_value(value).run()


def submit(at):
    [button] = [b for b in at.button if b.key.startswith("FormSubmitter:")]
    return button.click().run()


def field(at, kind, label):
    [widget] = [w for w in getattr(at, kind) if w.label == label]
    return widget


@pytest.mark.parametrize("kind", ["user", "developer", "admin", "superadmin"])
def test_only_staff_enter(triggers, installation, kind):
    at = open_page(session_user(installation, type=kind))
    assert not at.exception
    assert at.session_state["current_dash"] == "Triggers"
    if kind == "user":
        assert texts(at.warning) == [REFUSAL] and texts(at.header) == []
        assert BROWSER_KEY not in at.session_state
    else:
        assert texts(at.header) == ["Triggers"]
        assert texts(at.markdown)[:1] == ["Defina as triggers para as tabelas"]


def test_the_filters_narrow_the_browser_and_start_a_new_record(triggers, installation, items):
    mine = triggers.add(items, "pass", "after_insert", name="a")
    other_table = triggers.add("trg_other", "pass", "after_insert", name="b")
    elsewhere = triggers.add(items, "pass", "after_insert", connection="erp", name="c")
    at = open_page(session_user(installation))
    assert [box.label for box in at.selectbox] == ["Connection"]
    assert "postgresql" in at.selectbox[0].options
    assert listed(at) == sorted([mine, other_table, elsewhere])

    at = select(at, "Connection", "postgresql")
    assert [box.label for box in at.selectbox] == ["Connection", "Table"]
    assert items in at.selectbox[1].options
    assert listed(at) == sorted([mine, other_table])
    at = select(at, "Table", items)
    assert listed(at) == [mine]

    at = at.button(key=ADD.format(BROWSER_KEY)).click().run()
    assert field(at, "text_input", "connectionname").value == "postgresql"
    assert field(at, "text_input", "tablename").value == items
    field(at, "text_input", "triggername").input("nova")
    at = submit(at)
    assert not at.exception
    [row] = triggers.rows("select * from triggers where triggername = 'nova'")
    assert (row["connectionname"], row["tablename"], row["active"], row["after_insert"]) == (
        "postgresql",
        items,
        True,
        False,
    )
    assert row["triggercode"] is None and row["tmptriggercode"] is None


def test_drafts_are_marked_red_for_their_author_orange_for_others(triggers, installation):
    me = session_user(installation)
    other = session_user(installation, login="bia@example.com", fullname="Bia")
    triggers.add("t", "pass", name="sem rascunho")
    triggers.add("t", "pass", name="meu <rascunho>", tmptriggercode="x", users_editing_id=me["id"])
    triggers.add(
        "t", "pass", name="de outro & cia", tmptriggercode="", users_editing_id=other["id"]
    )
    at = open_page(me)
    frame = at.session_state[BROWSER_KEY]
    names = dict(zip(frame["id"], frame["Name"], strict=True))
    assert sorted(names.values()) == sorted(
        [
            "sem rascunho",
            "!<font color=red><b>meu &lt;rascunho&gt;</b></font>",
            "!<font color=orange><b>de outro &amp; cia</b></font>",
        ]
    )
    assert list(frame.columns) == [
        "Conn", "Table", "Name", "BI", "BU", "BD", "AI", "AU", "AD",
        "Last Edit", "User Last Edit", "Public ID", "Active", "id",
    ]  # fmt: skip
    assert set(frame["User Last Edit"].dropna()) == {"Ana", "Bia"}


def grid_heights(at):
    return harness.grid_heights(at, BROWSER_KEY)


@pytest.mark.parametrize(("setting", "height"), [(None, 200), ("500", 400), ("220", 450)])
def test_the_browser_height_follows_the_users_setting(
    triggers, installation, params, setting, height
):
    user = session_user(installation)
    if setting:
        params(**{f"sys_editor_grid_height_{user['id']}": setting})
    triggers.add("t", "pass")
    assert grid_heights(open_page(user)) == [height]


# -- a record form of another table ----------------------------------------------------------


def add_item(name):
    at = AppTest.from_file(str(ITEMS_APP), default_timeout=60).run()
    at = at.button(key=ADD.format("_df_utils.library.crud_trg_items")).click().run()
    field(at, "text_input", "name").input(name)
    return submit(at)


def test_a_committed_trigger_runs_on_a_write_through_a_record_form(triggers, items):
    triggers.add(items, enciphered(RECORD), "after_insert", name="registra")
    triggers.add(items, None, "before_insert", name="rascunho", tmptriggercode="raise Exception()")
    at = add_item("caneta")
    assert not at.exception and texts(at.error) == []
    [seen] = triggers.log()
    assert (seen["event"], seen["action"], seen["new"]["name"]) == ("AFTER", "INSERT", "caneta")
    assert [row["name"] for row in stored()] == ["caneta"]


def test_a_failing_trigger_shows_its_error_and_leaves_the_table_unchanged(triggers, items):
    code = "if not new.get('qty'):\n    raise ValueError('informe a quantidade')"
    triggers.add(items, code, "before_insert", name="exige quantidade")
    at = add_item("caneta")
    assert not at.exception
    [error] = texts(at.error)
    assert "exige quantidade" in error and "informe a quantidade" in error
    assert stored() == []
