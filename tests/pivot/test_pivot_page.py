"""The pivot table fragment in the framework (AppTest), with its layouts in the real database."""

import io
import json

import pandas as pd
import pytest
import streamlit
from streamlit.proto.WidgetStates_pb2 import WidgetState
from streamlit.testing.v1 import AppTest
from streamlit.testing.v1.element_tree import Selectbox

SALES = pd.DataFrame(
    {
        "Região": ["Norte", "Norte", "Sul", "Sul"],
        "Produto": ["A", "B", "A", "A"],
        "Vendas": [10, 5, 3, 4],
        "Preço": [2.0, 4.0, 1.0, 1.0],
    }
)


def page(frame, user, dashboard, name):
    import streamlit as st
    from utils.library.pivotview import _init_pivotview

    st.session_state["dash_pivotview"] = dashboard
    st.session_state["dash_name_pivotview"] = "Painel de vendas"
    st.session_state["name_pivotview"] = name
    if user is not None:
        st.session_state["user_data"] = {"id": user, "login": f"u{user}"}
    _init_pivotview(frame)


def ctl(name, dashboard=12, frame="vendas_2024"):
    """The session key of the table's control `name`, for the table of that dashboard and frame."""
    return f"pivotview|{dashboard}|{frame}|{name}"


def open_page(frame=SALES, user=7, dashboard=12, name="vendas_2024", timeout=3):
    return AppTest.from_function(
        page, args=(frame, user, dashboard, name), default_timeout=timeout
    ).run()


@pytest.fixture
def layouts(installation):
    """The layout rows of `param`, removed before and after the test."""

    def rows():
        with installation.connect() as connection:
            found = connection.execute(
                "select key, value from param where key like 'PIVOTTABLE|%' order by key"
            )
            return found.fetchall()

    def clear():
        with installation.connect() as connection:
            connection.execute("delete from param where key like 'PIVOTTABLE|%'")

    clear()
    yield rows
    clear()


@pytest.fixture
def downloads(monkeypatch):
    """The Excel downloads drawn, by key: (file name, the builder that pressing calls)."""
    drawn = {}
    original = streamlit.download_button

    def recording(label, data, file_name=None, *args, key=None, **kwargs):
        drawn[key] = (file_name, data)
        return original(label, data, file_name, *args, key=key, **kwargs)

    monkeypatch.setattr(streamlit, "download_button", recording)
    return drawn


def read_excel(download):
    """The workbook a press builds, read back with pandas."""
    build = download[1]
    assert callable(build)  # built on the press, not on every draw
    return pd.read_excel(io.BytesIO(build()))


class TypedSelectbox(Selectbox):
    """A select box that sends a typed text, as the browser does for a new option."""

    @property
    def _widget_state(self):
        state = WidgetState()
        state.id = self.id
        state.string_value = self.typed
        return state


def type_into(at, key, text):
    box = at.selectbox(key=key)
    box.__class__ = TypedSelectbox
    box.typed = text
    box._value = text
    return at.run()


def choose(at, rows=(), columns=(), values=(), **aggregations):
    at.multiselect(key=ctl("linhas")).set_value(list(rows))
    at.multiselect(key=ctl("colunas")).set_value(list(columns))
    at.multiselect(key=ctl("valores")).set_value(list(values))
    at.run()
    for field, label in aggregations.items():
        at.selectbox(key=ctl(f"aggfunc_{field}")).set_value(label)
    return at.run()


def shown(at):
    """The table in the right column (drawn before the unpivoted frame's expander)."""
    return at.dataframe[0].value


def test_without_a_frame_only_the_error_is_drawn():
    at = open_page(frame=None)
    assert [e.value for e in at.error] == [
        "Ops! Preciso de uma base de dados para montar uma tabela dinâmica"
    ]
    assert not at.multiselect and not at.subheader


def test_the_page_before_any_choice(layouts, downloads):
    at = open_page()
    assert "Tabela Dinâmica: Painel de vendas" in [s.value for s in at.subheader]
    assert "12 - vendas_2024" in [m.value for m in at.markdown]
    assert [w.value for w in at.warning] == ["'Selecione linhas ou colunas, e valores'"]
    assert at.selectbox(key=ctl("savename")).options == []
    # The unpivoted frame, shown and offered as it came.
    pd.testing.assert_frame_equal(
        read_excel(downloads[ctl("downloadoriginal")]), SALES, check_dtype=False
    )
    assert downloads[ctl("downloadoriginal")][0] == "pivotview_original.xlsx"
    assert ctl("download") not in downloads


def test_the_worked_example_and_its_workbook(layouts, downloads):
    sales = pd.DataFrame(
        {"Região": ["Norte", "Norte", "Sul"], "Produto": ["A", "B", "A"], "Vendas": [10, 5, 7]}
    )
    at = choose(open_page(sales), rows=["Região", "Produto"], values=["Vendas"])
    expected = pd.DataFrame(
        {
            "Região": ["Norte", "Norte", "Norte", "Sul", "Sul", "Total"],
            "Produto": ["A", "B", "Total", "A", "Total", "Total"],
            "Vendas": [10, 5, 15, 7, 7, 22],
        }
    )
    table = shown(at)
    assert table.astype(str).values.tolist() == expected.astype(str).values.tolist()
    file_name, _ = downloads[ctl("download")]
    assert file_name == "pivotview.xlsx"
    pd.testing.assert_frame_equal(
        read_excel(downloads[ctl("download")]), expected, check_dtype=False
    )


def test_an_average_totals_right(layouts):
    at = choose(open_page(), rows=["Região", "Produto"], values=["Preço"], **{"Preço": "média"})
    rows = shown(at).astype(str).values.tolist()
    assert rows == [
        ["Norte", "A", "2.0"],
        ["Norte", "B", "4.0"],
        ["Norte", "Total", "3.0"],
        ["Sul", "A", "1.0"],
        ["Sul", "Total", "1.0"],
        ["Total", "Total", "2.0"],
    ]


def test_a_filter_that_needs_a_number(layouts):
    at = choose(open_page(), rows=["Região"], values=["Vendas"])
    at.selectbox(key=ctl("filter_Vendas")).set_value("Maior que").run()
    assert [e.value for e in at.error] == ["Valor inválido para Vendas. Deve ser numérico."]
    at.text_input(key=ctl("value_Vendas")).input("4.5").run()
    assert not at.error
    assert shown(at).astype(str).values.tolist() == [["Norte", "15"], ["Total", "15"]]


def test_a_filter_that_leaves_nothing(layouts):
    at = choose(open_page(), rows=["Região"], values=["Vendas"])
    at.selectbox(key=ctl("filter_Região")).set_value("Igual a").run()
    at.text_input(key=ctl("value_Região")).input("Leste").run()
    assert [w.value for w in at.warning] == ["'Sem dados para listar'"]


def test_a_layout_is_saved_and_comes_back_in_a_new_session(layouts):
    at = choose(open_page(), rows=["Região", "Produto"], values=["Preço"], **{"Preço": "média"})
    at.selectbox(key=ctl("filter_Vendas")).set_value("Maior que").run()
    at.text_input(key=ctl("value_Vendas")).input("3").run()
    at.selectbox(key=ctl("filter_Produto")).set_value("Contém").run()
    at.text_input(key=ctl("value_Produto")).input("A|B").run()
    at = type_into(at, ctl("savename"), "Minha visão")

    key = "PIVOTTABLE|12|vendas_2024|7|Minha visão"
    assert [k for k, _ in layouts()] == [key]
    value = layouts()[0][1]
    assert value == (
        '{"linhas": ["Regi\\u00e3o", "Produto"], "colunas": [], "valores": [{"Pre\\u00e7o": '
        '"m\\u00e9dia"}], "filters": "{\\"Produto\\": [\\"Cont\\\\u00e9m\\", \\"A|B\\"], '
        '\\"Vendas\\": [\\"Maior que\\", 3.0]}"}'
    )
    assert at.selectbox(key=ctl("savename")).value == key

    # A new session: nothing chosen, the layout listed; choosing it brings everything back.
    again = open_page()
    box = again.selectbox(key=ctl("savename"))
    assert box.options == ["Minha visão"] and box.value is None
    again = box.set_value(key).run()
    assert again.multiselect(key=ctl("linhas")).value == ["Região", "Produto"]
    assert again.multiselect(key=ctl("valores")).value == ["Preço"]
    assert again.selectbox(key=ctl("aggfunc_Preço")).value == "média"
    assert again.selectbox(key=ctl("filter_Vendas")).value == "Maior que"
    assert again.text_input(key=ctl("value_Vendas")).value == "3.0"
    assert again.text_input(key=ctl("value_Produto")).value == "A|B"
    assert shown(again).astype(str).values.tolist() == [
        ["Norte", "A", "2.0"],
        ["Norte", "B", "4.0"],
        ["Norte", "Total", "3.0"],
        ["Sul", "A", "1.0"],
        ["Sul", "Total", "1.0"],
        ["Total", "Total", str(7 / 3)],  # Vendas > 3 leaves out one Sul row
    ]


def test_saving_under_a_stored_key_replaces_that_layout(layouts):
    # The name "a|b" is listed as "a": typing "a|b" again is a new option for the selector,
    # whose key is the stored one.
    at = choose(open_page(), rows=["Região"], values=["Vendas"])
    at = type_into(at, ctl("savename"), "a|b")
    assert at.selectbox(key=ctl("savename")).options == ["a"]
    at = choose(at, rows=["Produto"], values=["Vendas"])
    at = type_into(at, ctl("savename"), "a|b")
    assert not at.exception
    stored = layouts()
    assert [key for key, _ in stored] == ["PIVOTTABLE|12|vendas_2024|7|a|b"]
    assert json.loads(stored[0][1])["linhas"] == ["Produto"]


def test_a_loaded_layout_drops_fields_the_frame_no_longer_has(layouts, installation):
    layout = {
        "linhas": ["Sumiu", "Região"],
        "colunas": ["Sumiu"],
        "valores": [{"Sumiu": "soma"}, {"Vendas": "máximo"}],
        "filters": json.dumps({"Vendas": ["Menor que", "nada"]}),
    }
    key = "PIVOTTABLE|12|vendas_2024|7|antigo"
    with installation.connect() as connection:
        connection.execute("insert into param values (%s, %s)", (key, json.dumps(layout)))
    at = open_page()
    at = at.selectbox(key=ctl("savename")).set_value(key).run()
    assert not at.exception
    assert at.multiselect(key=ctl("linhas")).value == ["Região"]
    assert at.multiselect(key=ctl("colunas")).value == []
    assert at.multiselect(key=ctl("valores")).value == ["Vendas"]
    assert at.selectbox(key=ctl("aggfunc_Vendas")).value == "máximo"
    assert at.text_input(key=ctl("value_Vendas")).value == ""


def test_layouts_belong_to_one_user_dashboard_and_frame(layouts):
    choose(open_page(user=7, name="vendas_2024"), rows=["Região"], values=["Vendas"])
    at = choose(open_page(user=7, name="vendas_2024"), rows=["Região"], values=["Vendas"])
    type_into(at, ctl("savename"), "minha")
    # "_" in the frame name is no wildcard: vendas_2024 is not vendasX2024.
    assert (
        open_page(user=7, name="vendasX2024")
        .selectbox(key=ctl("savename", frame="vendasX2024"))
        .options
        == []
    )
    assert open_page(user=8, name="vendas_2024").selectbox(key=ctl("savename")).options == []
    assert (
        open_page(user=7, dashboard=13).selectbox(key=ctl("savename", dashboard=13)).options == []
    )
    # The list ignores letter case.
    assert open_page(user=7, name="VENDAS_2024").selectbox(
        key=ctl("savename", frame="VENDAS_2024")
    ).options == ["minha"]


def test_delete_removes_the_chosen_layout_and_clears_the_choice(layouts):
    at = choose(open_page(), rows=["Região"], values=["Vendas"])
    at = type_into(at, ctl("savename"), "apagar")
    assert len(layouts()) == 1
    at.button[0].click().run()
    assert layouts() == []
    assert at.selectbox(key=ctl("savename")).value is None
    assert not at.exception
    # With nothing chosen the button deletes nothing.
    at = type_into(at, ctl("savename"), "outra")
    at.selectbox(key=ctl("savename")).set_value(None).run()
    at.button[0].click().run()
    assert len(layouts()) == 1


def test_without_a_login_there_are_no_layout_controls(layouts):
    at = choose(open_page(user=None), rows=["Região"], values=["Vendas"])
    assert not at.exception
    assert not [box for box in at.selectbox if box.key == ctl("savename")]
    assert not at.button
    assert shown(at).astype(str).values.tolist() == [["Norte", "15"], ["Sul", "7"], ["Total", "22"]]


def correlation_notes(at):
    return [c.value for c in at.caption if c.value.startswith("Correlação")]


@pytest.mark.parametrize(
    "customers, shown, notes",
    [
        (5, ["Correlação entre colunas:", "Correlação entre linhas:"], []),
        (
            1001,
            ["Correlação entre linhas:"],
            ["Correlação entre colunas não calculada: a tabela tem mais de 1.000 colunas."],
        ),
    ],
)
def test_a_correlation_past_a_thousand_columns_is_not_computed(layouts, customers, shown, notes):
    sales = pd.DataFrame(
        {
            "ano": [2025, 2026] * customers,
            "cliente": [f"c{n}" for n in range(customers) for _ in range(2)],
            "valor": [float(n % 7 + k) for n in range(customers) for k in (1, 3)],
        }
    )
    # A table of a thousand columns takes its time to style and send.
    at = choose(open_page(sales, timeout=60), rows=["ano"], columns=["cliente"], values=["valor"])
    assert not at.exception and not at.error
    titles = [m.value for m in at.markdown if m.value.startswith("Correlação")]
    assert (titles, correlation_notes(at)) == (shown, notes)


def test_a_correlation_past_a_thousand_rows_is_not_computed(layouts):
    sales = pd.DataFrame({"cliente": [f"c{n}" for n in range(1001)], "a": 1.0, "b": 2.0})
    sales["a"] += sales.index
    at = choose(open_page(sales, timeout=60), rows=["cliente"], values=["a", "b"])
    assert not at.exception and not at.error
    assert correlation_notes(at) == [
        "Correlação entre linhas não calculada: a tabela tem mais de 1.000 linhas."
    ]


def test_a_year_row_field_under_a_column_field_shows_no_thousands_separator():
    from utils.library.common import _format_values
    from utils.library.pivotview import _pivot_table

    sales = pd.DataFrame(
        {"dt_ano": [2026, 2026, 2025], "loja": ["A", "B", "A"], "valor": [1234.5, 2, 3]}
    )
    table = _pivot_table(sales, ["dt_ano"], ["loja"], ["valor"], {"valor": "soma"})
    formats = _format_values(table)
    year, centro = table.columns[0], table.columns[1]
    assert [formats[year](v) for v in table[year]] == ["2025", "2026"]
    assert formats[centro](1234.5) == "1.234,50"


def test_the_tables_controls_never_meet_a_dashboards_widgets_of_their_names(layouts, downloads):
    def page_with_widgets(frame):
        import streamlit as st
        from utils.library.pivotview import _init_pivotview

        # A dashboard's own widgets, named as the table's controls are.
        for name in ("linhas", "colunas", "valores", "savename"):
            st.text_input(name, "do painel", key=name)
        st.session_state.update({"dash_pivotview": 12, "dash_name_pivotview": "Painel"})
        st.session_state.update({"name_pivotview": "vendas_2024", "user_data": {"id": 7}})
        _init_pivotview(frame)

    at = AppTest.from_function(page_with_widgets, args=(SALES,)).run()
    assert not at.exception
    at = choose(at, rows=["Região"], values=["Vendas"])
    assert not at.exception and shown(at)["Vendas"].tolist() == [15, 7, 22]
    assert [at.text_input(key=name).value for name in ("linhas", "valores")] == ["do painel"] * 2
    assert ctl("download") in downloads
