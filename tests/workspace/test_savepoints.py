"""The save point viewer: the dashboard's save points, and each widget then and now."""

import json

import pandas as pd

from .conftest import button, open_editor


def publish(at):
    button(at, key="salvar_codigo").click().run()
    assert not at.exception


def open_dialog(at):
    button(at, key="btn_savepoints").click().run()
    assert not at.exception


def fields(at):
    """The fields of the comparison, by key: their values."""
    shown = {}
    for element in [*at.text_input, *at.text_area]:
        if element.key and element.key.startswith(("before_", "after_")):
            shown[element.key] = element.value
    return shown


def test_then_and_now_for_each_widget_chosen(store, grid, tables):
    me = store.user("ana@x.com", fullname="Ana")
    dashboard = store.dashboard("Vendas")
    other = store.dashboard("Outro")
    kept = store.widget(dashboard, "kept", "python", code={"code": "a = 1\nb = 2", "after": ""})
    gone = store.widget(dashboard, "gone", "python", code={"code": "x = 1"})
    store.widget(other, "o", "python", code={"code": "o = 1"})
    publish(open_editor(store.session_user(me), query={"id": str(other)}))  # not listed
    at = open_editor(store.session_user(me), query={"id": str(dashboard)})
    publish(at)

    store.rows("delete from dashboard_widget where id = %s", (gone,))
    store.rows(
        "update dashboard_widget set widgetcode = %s where id = %s",
        (json.dumps({"code": "a = 3", "after": "z = 0"}), kept),
    )
    added = store.widget(dashboard, "added", "python", sequence=3, code={"code": "y = 2"})
    open_dialog(at)
    [points] = [frame for frame in at.dataframe if "User Name" in frame.value.columns]
    assert list(points.value["User Name"]) == ["Ana"]
    point = int(points.value["ID"].iloc[0])

    tables.chosen["savepoints_list"] = [0]
    open_dialog(at)
    [widgets] = [frame for frame in at.dataframe if "SPID" in frame.value.columns]
    rows = widgets.value.to_dict("records")
    assert [(row["Name"], row["Seq"]) for row in rows] == [("kept", 1), ("gone", 2), ("added", 3)]
    by_name = {row["Name"]: row for row in rows}
    assert int(by_name["added"]["ID"]) == added and pd.isna(by_name["added"]["SPID"])
    assert pd.isna(by_name["gone"]["ID"]) and not pd.isna(by_name["gone"]["SPID"])

    key = f"savepoints_widgets_{point}"
    tables.chosen[key] = [0]
    open_dialog(at)
    assert fields(at) == {
        "before_code": "a = 3",
        "before_after": "z = 0",
        "after_code": "a = 1\nb = 2",
        "after_after": "",
    }
    assert [t.key for t in at.text_area] == ["after_code"]  # the value with a line break

    tables.chosen[key] = [1]  # another widget: its own values, not the first one's
    open_dialog(at)
    assert fields(at) == {"after_code": "x = 1"}
    tables.chosen[key] = [2]
    open_dialog(at)
    assert fields(at) == {"before_code": "y = 2"}
    tables.chosen[key] = [0]
    open_dialog(at)
    assert fields(at)["before_code"] == "a = 3"


def test_snapshots_that_say_null(store, grid, tables):
    me = store.user("ana@x.com", fullname="Ana")
    dashboard = store.dashboard("Vendas")
    store.widget(dashboard, "w", "python", code={"code": "x = 1"})
    at = open_editor(store.session_user(me), query={"id": str(dashboard)})
    publish(at)
    store.rows(
        "update dashboard_savepoints_widget set jsonsavepoint = "
        """'{"name": "w", "type": "python", "sequence": "null", "widgetcode": "null"}'::json"""
    )
    store.rows("delete from dashboard_widget")
    tables.chosen["savepoints_list"] = [0]
    open_dialog(at)
    open_dialog(at)
    point = store.value("select id from dashboard_savepoints")
    tables.chosen[f"savepoints_widgets_{point}"] = [0]
    open_dialog(at)
    [widgets] = [frame for frame in at.dataframe if "SPID" in frame.value.columns]
    assert widgets.value["Name"].tolist() == ["w"]
    assert fields(at) == {}
