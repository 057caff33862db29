"""The parameter catalogue and the widget name rule, as the editor module offers them."""

import inspect
from types import SimpleNamespace

import pytest
import streamlit as st
from utils.pyx import _widget_studio as studio


def catalogue(kind, obj=st):
    return studio.get_signature_details(obj, kind)


def test_sql_is_its_fixed_table_alone():
    st.session_state["help_of_widget"] = "left over"
    entries = catalogue("sql", obj=SimpleNamespace(sql=print))
    assert list(entries) == [
        "pdatabase",
        "db",
        "sql",
        "params",
        "session_state",
        "filetoscreen",
        "returnvalues",
        "stoponerror",
        "return_first_row",
        "convert_dtypes",
        "ttl",
        "style_y",
        "style_x",
    ]
    assert entries["sql"] == {"type": "sql", "default": "Type the SQL Query to execute"}
    assert entries["params"]["type"] == "paramnssql"
    assert st.session_state["help_of_widget"] is None


def test_text_input_is_its_signature_then_before_and_after():
    entries = catalogue("text_input")
    names = list(inspect.signature(st.text_input).parameters)
    assert list(entries) == [*names, "before", "after"]
    assert entries["max_chars"]["default"] is None
    assert entries["label"]["default"] == "N/A"
    assert entries["before"] == {
        "type": "python",
        "default": "N/A",
        "help": "Python code to execute before the widget",
    }
    assert entries["label"]["help"]  # the framework's docstring describes it
    assert st.session_state["help_of_widget"] == st.text_input.__doc__


def test_an_undescribed_parameter_has_no_help_and_no_annotation_reads_na():
    def probe(documented, bare):
        """Probe.

        Parameters
        ----------
        documented : str
            Said here.
        """

    entries = catalogue("probe", obj=SimpleNamespace(probe=probe))
    assert entries["documented"] == {"type": "N/A", "default": "N/A", "help": "Said here."}
    assert entries["bare"]["help"] is None


@pytest.mark.parametrize(
    ("kind", "present", "absent"),
    [
        ("button", {"before", "after"}, {"select_function"}),
        ("dataframe", {"select_function"}, {"before", "after"}),
        ("line_chart", {"auto_sum"}, {"before"}),
        ("get_Param", set(), {"before", "after"}),
        ("st_ace", {"value", "language"}, {"before"}),
    ],
)
def test_extra_entries_by_kind(kind, present, absent):
    names = set(catalogue(kind))
    assert present <= names
    assert not absent & names


def test_the_grid_starts_with_its_title_and_ends_with_its_selection_and_renderer():
    names = list(catalogue("AgGrid"))
    assert names[0] == "title"
    assert names[-7:] == [
        "selection_mode",
        "use_checkbox",
        "use_pagination",
        "pre_selected_rows",
        "column_id_selected_rows",
        "select_function",
        "custom_cell_renderer_code",
    ]


def test_helpers_are_read_from_their_own_modules_whatever_obj_holds():
    from utils.library import param

    obj = SimpleNamespace(get_Param=lambda other: None, st_ace=lambda nothing: None)
    assert list(catalogue("get_Param", obj)) == list(inspect.signature(param.get_Param).parameters)
    assert "language" in catalogue("st_ace", obj)


def test_a_chart_without_data_gets_no_auto_sum():
    def bare_chart(values, width=None):
        pass

    assert list(catalogue("bare_chart", SimpleNamespace(bare_chart=bare_chart))) == [
        "values",
        "width",
    ]


@pytest.mark.parametrize("kind", ["no_such_kind", "sidebar", "Sql"])
def test_unknown_and_uncallable_kinds_have_no_parameters(kind):
    # "sidebar" names a container of the framework, which no signature describes.
    assert catalogue(kind) == {}
    assert st.session_state["help_of_widget"] is None


def test_fixed_tables_keep_their_texts():
    assert all("help" not in entry for entry in catalogue("def").values())
    assert all("help" not in entry for entry in catalogue("import_dash").values())
    metric = catalogue("st_metric")
    assert [name for name, entry in metric.items() if "help" in entry] == ["label", "value"]
    assert catalogue("DbInsert")["returning"]["help"].endswith("Default id.")
    assert catalogue("DbUpdate")["returning"]["help"].endswith("Default 'id'.")
    assert catalogue("DbDelete")["table"]["help"] == catalogue("DbUpdate")["table"]["help"]
    assert catalogue("call_dash")["params"]["type"] == "memo"
    assert catalogue("call_task")["params"]["type"] == "paramnssql"
    assert catalogue("IA_run")["globals"]["help"].startswith('"Memory" of Python')
    assert catalogue("GoogleChart")["gglecharttype"]["type"] == "gglecharttype"


def test_every_kind_on_offer_has_a_catalogue():
    offered = [n for n in dir(st) if not n.startswith("_") and callable(getattr(st, n))]
    for kind in offered + ["def", "python", "sql", "AgGrid", "st_quill", "df_to_xls", "set_Param"]:
        assert isinstance(catalogue(kind), dict), kind


def test_docstring_parameters():
    assert studio.coletar_docs_propriedades(None) == {}
    assert studio.coletar_docs_propriedades(42) == {}
    described = studio.coletar_docs_propriedades(
        "Summary.\n\nArgs:\n    a (int): First.\n    b: Second.\n    a: Again.\n"
    )
    assert described == {"a": "Again.", "b": "Second."}


def test_list_methods_keeps_public_callables_in_dir_order():
    obj = SimpleNamespace(b=print, a=len, _hidden=print, value=3)
    assert studio.list_methods(obj) == ["a", "b"]


@pytest.mark.parametrize(
    ("name", "accepted"),
    [
        ("#", True),
        ("# commented out widget", True),
        ("_a1", True),
        ("X", True),
        ("df_vendas2", True),
        ("", False),
        ("1abc", False),
        ("a-b", False),
        ("a b", False),
        ("a.b", False),
        ("ação", False),
    ],
)
def test_widget_names(name, accepted):
    assert studio.validar_string(name) is accepted


def test_the_name_rule_takes_texts_only():
    with pytest.raises(TypeError, match="Argument 's' has incorrect type"):
        studio.validar_string(None)


def test_the_type_texts_the_inputs_go_by_occur_in_the_installed_framework():
    # The form picks an input by the type text up to the first "|": these are the framework's.
    found = set()
    for name in dir(st):
        attribute = getattr(st, name)
        if name.startswith("_") or not callable(attribute):
            continue
        for entry in catalogue(name).values():
            found.add(entry["type"].split("|")[0].strip())
    expected = {
        "bool",
        "Divider",
        "Width",
        "LabelVisibility",
        "WidgetCallback",
        "WidgetArgs",
        "WidgetKwargs",
        "ColumnConfigMappingInput",
        "SupportsStr",
        "AltairChart",
        "VegaLiteSpec",
        "DateValue",
    }
    assert expected <= found
    assert any(text.startswith("Literal[") for text in found)
    assert any(text.startswith("OptionSequence") for text in found)
