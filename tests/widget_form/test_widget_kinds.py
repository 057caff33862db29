"""Every kind the form offers is created with no optional field touched, and the generator
accepts the row it stores."""

import streamlit as st
from utils.pyx import _widget_studio as studio


def offered_kinds():
    framework = [n for n in dir(st) if not n.startswith("_") and callable(getattr(st, n))]
    return framework + [
        "def", "python", "sql", "dynamicdata", "AgGrid", "st_searchbox", "st_metric",
        "GoogleChart", "call_def", "call_task", "call_report", "call_dash", "import_dash",
        "openDialogDash", "Db", "DbInsert", "DbUpdate", "DbDelete", "DbModel", "inherit",
        "IA_run", "for", "st_ace", "st_quill", "qorva_notify", "validade_cpf",
        "validate_cnpj", "validar_documento", "df_to_xls", "filetoscreen", "screentofile",
        "get_Param", "set_Param",
    ]  # fmt: skip


# What a kind cannot do without: the generator needs these filled in.
REQUIRED = {
    "def": {"code": "return None"},
    "AgGrid": {"data": "df_vendas"},
    "import_dash": {"name": "'painel'"},
    "DbInsert": {"fields": "{'a': 1}"},
    "DbUpdate": {"fields": "{'a': 1}", "filter": "{'id': 1}"},
    "DbDelete": {"filter": "{'id': 1}"},
    "for": {"var": "item", "iterable": "range(3)", "after": "total = item"},
}


def fill_required(form_page, dashboard, kind):
    names = list(studio.get_signature_details(st, kind))
    for name, value in REQUIRED.get(kind, {}).items():
        form_page.at.session_state[
            f"p_{dashboard}_CREATION_None_{name}_{names.index(name) + 1}"
        ] = value


def test_each_kind_is_created_untouched_and_generates(board, form_page):
    dashboard, _ = board.dashboard()
    kinds = offered_kinds()
    assert (
        kinds
        == form_page.open("CREATION", None, dashboard)
        .selectbox(key="widgettype_CREATION_None")
        .options
    )
    refused = []
    for sequence, kind in enumerate(kinds, 1):
        form_page.open("CREATION", None, dashboard, sequence, 0, kind)
        fill_required(form_page, dashboard, kind)
        at = form_page.save("CREATION")
        if at.error:
            refused.append((kind, [e.value for e in at.error]))
        form_page.close()
    assert not refused
    stored = board.widgets(dashboard)
    assert [w["type"] for w in stored] == kinds

    failing = {}
    for widget in stored:
        try:
            source = form_page.generated(dashboard, name=widget["name"])
            compile(source, widget["name"], "exec")
        except Exception as error:  # noqa: BLE001 - every failure is reported
            failing[widget["type"]] = f"{type(error).__name__}: {error}"
    assert not failing
    compile(form_page.generated(dashboard), "<dashboard>", "exec")
