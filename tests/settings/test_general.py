"""The general settings and the report templates: what the forms show from the store and what a
submit writes back."""

import pytest

from .conftest import editors, submit, texts


def field(at, kind, label, index=0):
    return [w for w in getattr(at, kind) if w.label == label][index]


def test_general_settings_from_an_empty_store(open_settings, store):
    at = open_settings("developer")
    assert [c.value for c in at.checkbox] == [False, False, False]
    assert field(at, "text_input", "API Host").value == "localhost"
    assert field(at, "text_input", "API Port").value == "8502"
    assert field(at, "number_input", "Scheduler refresh ( minutes )").value == 60
    assert [at.selectbox(key=k).value for k in ("logapi", "logtask", "logdash")] == [0, 0, 0]
    assert {k: e["default"] for k, e in editors(at).items()} == {
        "config_initlogin": "",
        "config_init_welcome": "",
    }

    at = submit(at, ":material/save: Salvar")
    assert not at.exception
    assert texts(at.toast) == ["Parameters saved."]
    saved = {key: store.get(key) for key in store.keys()}
    assert saved == {
        "sys_api_start": "False",
        "sys_api_host": "localhost",
        "sys_api_port": "8502",
        "sys_scheduler_start": "False",
        "sys_scheduler_refresh": "60",
        "sys_init_login": "",
        "sys_init_welcome": "",
        "sys_log_api": "0",
        "sys_log_task": "0",
        "sys_log_dash": "0",
        "sys_menu_sidebar": "False",
    }


@pytest.mark.parametrize(
    "stored, ticked, refresh, level",
    [
        ({"sys_api_start": "TrUe", "sys_scheduler_refresh": "-5", "sys_log_api": "2"}, True, -5, 2),
        ({"sys_api_start": "1", "sys_scheduler_refresh": "abc", "sys_log_api": "7"}, False, 60, 0),
        ({"sys_api_start": "", "sys_scheduler_refresh": "1.5", "sys_log_api": "x"}, False, 60, 0),
    ],
)
def test_stored_values_that_do_not_fit_show_the_default(
    open_settings, store, stored, ticked, refresh, level
):
    store.put(**stored)
    at = open_settings("admin")
    assert not at.exception
    assert field(at, "checkbox", "Iniciar API").value is ticked
    assert field(at, "number_input", "Scheduler refresh ( minutes )").value == refresh
    box = at.selectbox(key="logapi")
    assert box.value == level and box.format_func(level) == ["None", "All", "Error"][level]


def test_report_templates_never_saved_are_saved_empty(open_settings, store):
    store.put(sys_reportheader_portrait_margim="abc", sys_report_body="<div>[CODE]</div>")
    at = open_settings("admin", menu_config="Reports")
    assert not at.exception
    shown = {k: e["default"] for k, e in editors(at).items()}
    assert shown == {
        "html_header_portrait": "",
        "html_header_landscape": "",
        "html_body": "<div>[CODE]</div>",
    }
    assert [n.value for n in at.number_input] == [0, 0]
    assert field(at, "text_input", "Path to wkhtmltopdf").value == ""

    at = submit(at, ":material/save: Save Template Report")
    assert not at.exception and not at.toast
    assert {key: store.get(key) for key in store.keys()} == {
        "sys_reportheader_portrait": "",
        "sys_reportheader_landscape": "",
        "sys_report_body": "<div>[CODE]</div>",
        "sys_wkhtmltopdf_path": "",
        "sys_reportheader_landscape_margim": "0",
        "sys_reportheader_portrait_margim": "0",
    }
