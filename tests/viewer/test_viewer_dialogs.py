"""The side bar's dialogs: column set-up, export and the chat over the dashboard's data."""

import pytest

from .viewing import markdown, signed, texts, view

SALES_SQL = "select g as id, 'n' || g as nome, g * 1.5 as valor from generate_series(1, 3) g"


def sales(name="vendas", grid="grade", sql=SALES_SQL):
    return [
        {"name": name, "type": "sql", "widgetcode": {"pdatabase": "postgresql", "sql": sql}},
        {"name": grid, "type": "dataframe", "widgetcode": {"data": name, "key": "", "height": ""}},
    ]


EMBED = {
    "name": "embutido",
    "type": "import_dash",
    "widgetcode": {"name": "'filho'", "params": "", "key": "", "fragment": ""},
}


def published(board, user, widgets, publicid=None):
    dashboard = board.dashboard("Vendas", publicid=publicid)
    board.widgets(dashboard, widgets)
    board.publish(dashboard)
    board.grant(dashboard, user["id"])
    return dashboard


def press(at, help_text):
    [button] = [b for b in at.sidebar.button if b.help == help_text]
    return button.click().run()


def widget(at, kind, key):
    [found] = [w for w in at.get(kind) if getattr(w, "key", None) == key]
    return found


def grid_of(at) -> dict:
    return at.session_state["wdg_columns_def"][0]


# -- column set-up ------------------------------------------------------------------------------


def test_heights_are_stored_per_user_at_each_change(board):
    user = signed(board)
    dashboard = published(board, user, sales(), publicid="vendas")
    at = press(view({"dashboard_id": dashboard}, user), "Configurar colunas")
    key = f"x_brw_height_vendas_grade_{user['id']}"
    height = widget(at, "number_input", key)
    assert height.value == 300 and height.label == "Height of grade"
    height.set_value(250).run()
    assert board.setting_of(key) == "250"
    widget(at, "number_input", key).set_value(0).run()
    assert board.setting_of(key) is None
    # A stored height that is no integer counts as none.
    board.setting(key, "alto")
    at = press(view({"dashboard_id": dashboard}, user), "Configurar colunas")
    assert widget(at, "number_input", key).value == 300 and not at.exception


def test_the_column_choice_is_saved_in_the_order_shown(board):
    user = signed(board)
    dashboard = published(board, user, sales())
    at = press(view({"dashboard_id": dashboard}, user), "Configurar colunas")
    grid = grid_of(at)["id"]
    selection = f"columns_def_grade_{grid}_1"
    widget(at, "multiselect", selection).set_value(["nome", "valor"]).run()
    # "↓" on the first row: the selection itself shows the new order.
    widget(at, "button", f"down_0_{selection}").click().run()
    assert widget(at, "multiselect", selection).value == ["valor", "nome"]
    widget(at, "button", f"btn_columns_def_grade_{grid}_1").click().run()
    assert board.setting_of(f"columns_def_{dashboard}_grade_{user['login']}") == "valor|nome"
    assert board.setting_of(f"columns_state_{dashboard}_grade_{user['login']}") is None
    # The dialog closed; the dashboard ran again as on a first load, with the saved order.
    assert not any(w.key == selection for w in at.multiselect)
    assert at.session_state[f"column_order_{grid}_grade"] == "valor|nome"
    assert list(at.dataframe[0].proto.column_order) == ["valor", "nome"]


FRAME_LISTED_TWICE = """
st.session_state.columns_def = [{'vendas': ['id', 'nome']}, {'vendas': ['id', 'nome', 'valor']}]
st.session_state.wdg_columns_def = [{'name': 'g', 'type': 'dataframe', 'datasource': 'vendas', 'id': 7}]
"""


def test_a_frame_listed_twice_gives_one_block_from_its_last_entry(board):
    user = signed(board)
    dashboard = board.dashboard("Vendas", code=FRAME_LISTED_TWICE)
    board.grant(dashboard, user["id"])
    at = press(view({"dashboard_id": dashboard}, user), "Configurar colunas")
    assert not at.exception
    [selection] = [w for w in at.multiselect if w.key == "columns_def_g_7_1"]
    assert selection.options == ["id", "nome", "valor"]


def test_a_dialog_dashboard_leaves_the_host_grids_to_the_column_set_up(board):
    # The set-up reads what the last run listed: the host's grids drawn before a dialog
    # dashboard opened are listed too, each under the dashboard that drew it.
    user = signed(board)
    detail = published(board, user, sales("itens", "gd", "select 1 as x"), publicid="dlg")
    opener = {
        "name": "abre",
        "type": "python",
        "widgetcode": {"code": "if st.button('Abrir'):\n    openDialogDash('dlg')"},
    }
    dashboard = published(board, user, [*sales(), opener, *sales("fim", "gfim")])
    at = view({"dashboard_id": dashboard}, user)
    [open_dialog] = [b for b in at.button if b.label == "Abrir"]
    at = open_dialog.click().run()
    assert not at.exception and detail
    listed = [(e["name"], e["dashboard"]) for e in at.session_state["wdg_columns_def"]]
    assert listed == [("grade", str(dashboard)), ("gd", "dlg"), ("gfim", str(dashboard))]
    at = press(at, "Configurar colunas")
    assert [w.key for w in at.number_input] == [
        f"x_brw_height_{dashboard}_grade_{user['id']}",
        f"dlg/dialog|x_brw_height_dlg_gd_{user['id']}",  # the dialog's own control
        f"x_brw_height_{dashboard}_gfim_{user['id']}",
    ]
    [grade] = [w for w in at.multiselect if w.key.startswith("columns_def_grade_")]
    assert grade.options == ["id", "nome", "valor"]


@pytest.mark.parametrize("dialog", ["Configurar colunas", "Exportar dados"])
def test_host_and_embedded_grids_of_one_source_name_offer_their_own_columns(board, dialog):
    user = signed(board)
    published(board, user, sales(sql="select 1 as x, 2 as y"), publicid="filho")
    dashboard = published(board, user, [*sales(), EMBED])  # EMBED: import_dash of 'filho'
    at = view({"dashboard_id": dashboard}, user)
    assert [list(shown.proto.column_order) for shown in at.dataframe] == [
        ["id", "nome", "valor"],
        ["x", "y"],
    ]
    at = press(at, dialog)
    offered = [w.options for w in at.multiselect if w.key.startswith("columns_def_grade_")]
    assert offered == [["id", "nome", "valor"], ["x", "y"]]


# -- export -------------------------------------------------------------------------------------


def test_export_offers_each_shown_frame_with_the_saved_choice(board):
    user = signed(board)
    widgets = [
        *sales(),
        *sales("vazio", "grade_vazia", "select 1 as id where false"),
        {
            "name": "so_dados",
            "type": "sql",
            "widgetcode": {"pdatabase": "postgresql", "sql": SALES_SQL},
        },
    ]
    dashboard = published(board, user, widgets)
    board.setting(f"columns_def_{dashboard}_grade_{user['login']}", "valor|sumiu|id")
    at = press(view({"dashboard_id": dashboard}, user), "Exportar dados")
    assert not at.exception
    # Every grid gets its line; one without rows gets nothing more; a frame no grid shows is left out.
    assert [t for t in markdown(at).split("\n") if t.startswith("Data frame:")] == [
        "Data frame: grade",
        "Data frame: grade_vazia",
    ]
    grid = at.session_state["wdg_columns_def"][0]["id"]
    [choice] = [w for w in at.multiselect if w.key == f"columns_def_grade_{grid}_1"]
    assert choice.value == ["valor", "id"]
    assert [b.help for b in at.get("download_button")] == ["Export grade"]


STYLED_NAME = """
a_styled_b = pd.DataFrame({'x': [1]})
a_b = pd.DataFrame({'y': [1]})
st.session_state.columns_def = [{'a_styled_b': ['x']}]
st.session_state.wdg_columns_def = [{'name': 'g', 'type': 'dataframe', 'datasource': 'a_styled_b', 'id': 3}]
"""


@pytest.mark.parametrize("public", [False, True], ids=["protected", "public, with a login"])
def test_export_takes_the_frame_its_pair_names(board, public):
    user = signed(board)
    dashboard = board.dashboard("Vendas", code=STYLED_NAME, public=public)
    board.grant(dashboard, user["id"])
    at = press(view({"dashboard_id": dashboard}, user), "Exportar dados")
    [choice] = [w for w in at.multiselect if w.key == "columns_def_g_3_1"]
    assert choice.options == ["x"] and not at.exception


def test_export_finds_frames_bound_after_an_embedded_dashboard(board):
    user = signed(board)
    board.dashboard("Filho", code="st.write('filho')", publicid="filho", public=True)
    dashboard = published(board, user, [EMBED, *sales()])
    at = press(view({"dashboard_id": dashboard}, user), "Exportar dados")
    assert [b.help for b in at.get("download_button")] == ["Export grade"]


@pytest.fixture
def deferred(monkeypatch):
    """The builders that download buttons registered, by button, newest last: a workbook is
    built only when its button is pressed, which calls the builder."""
    from streamlit.runtime.media_file_manager import MediaFileManager

    made = {}
    register = MediaFileManager.add_deferred

    def recorded(self, builder, mimetype, coordinates, file_name=None, element_id=""):
        made.setdefault(file_name, []).append(builder)
        return register(self, builder, mimetype, coordinates, file_name, element_id=element_id)

    monkeypatch.setattr(MediaFileManager, "add_deferred", recorded)
    return made


def workbook_rows(data: bytes) -> list:
    import io

    import openpyxl

    sheet = openpyxl.load_workbook(io.BytesIO(data)).active
    return [[cell.value for cell in row] for row in sheet.iter_rows()]


def test_the_export_builds_its_workbook_on_download_from_the_choice_shown(
    board, deferred, monkeypatch
):
    from utils.library import common

    user = signed(board)
    dashboard = published(board, user, sales())
    built = []
    make = common.df_to_xls
    monkeypatch.setattr(common, "df_to_xls", lambda frame: built.append(1) or make(frame))
    at = press(view({"dashboard_id": dashboard}, user), "Exportar dados")
    assert not at.exception and not built  # drawn, not built
    grid = grid_of(at)["id"]
    widget(at, "multiselect", f"columns_def_grade_{grid}_1").set_value(["valor", "id"]).run()
    assert not built
    assert workbook_rows(deferred["grade.xlsx"][-1]()) == [
        ["valor", "id"],
        [1.5, 1],
        [3, 2],
        [4.5, 3],
    ]

    def broken(frame):
        raise ValueError("disco cheio")

    monkeypatch.setattr(common, "df_to_xls", broken)
    with pytest.raises(RuntimeError, match="disco cheio"):
        deferred["grade.xlsx"][-1]()
    widget(at, "multiselect", f"columns_def_grade_{grid}_1").set_value(["id"]).run()
    assert "Não foi possível gerar a planilha: disco cheio" in texts(at.error)
    widget(at, "multiselect", f"columns_def_grade_{grid}_1").set_value(["valor"]).run()
    assert not at.error  # shown once, beside the button it came from


def test_every_workbook_download_only_downloads(board):
    # A press that reran the page would give every workbook button a new build and drop the
    # ones the browser still shows.
    user = signed(board)
    dashboard = published(board, user, sales())
    at = press(view({"dashboard_id": dashboard}, user), "Exportar dados")
    grid = grid_of(at)["id"]
    widget(at, "button", f"btn_pivot_def_grade_{grid}_1").click().run()
    for field, chosen in (("linhas", ["nome"]), ("valores", ["valor"])):
        [box] = [m for m in at.multiselect if m.key.endswith(f"|{field}")]
        at = box.set_value(chosen).run()
    buttons = [b.proto for b in at.get("download_button")]
    # The export's button, then the pivot's for its table and for its frame.
    ends = (f"-btn_download_def_grade_{grid}_1", "|grade|download", "|grade|downloadoriginal")
    assert len(buttons) == 3 and all(b.id.endswith(e) for b, e in zip(buttons, ends, strict=True))
    assert all(b.deferred_file_id and b.ignore_rerun for b in buttons)


def test_the_pivot_opens_inside_the_export_dialog(board):
    user = signed(board)
    dashboard = published(board, user, sales())
    at = press(view({"dashboard_id": dashboard}, user), "Exportar dados")
    grid = grid_of(at)["id"]
    widget(at, "button", f"btn_pivot_def_grade_{grid}_1").click().run()
    assert at.session_state["dash_pivotview"] == dashboard
    assert at.session_state["name_pivotview"] == "grade"
    assert "Tabela Dinâmica: Vendas" in texts(at.subheader)


# -- chat ---------------------------------------------------------------------------------------

SHARED = """
vendas = pd.DataFrame({'id': [1, 2], 'nome': ['a', 'b']})
opcoes = pd.DataFrame({'id': [1], 'label': ['x']})
estilo = vendas.style
st.session_state.columns_def = [{'vendas': ['id', 'nome']}, {'opcoes': ['id', 'label']},
                                {'estilo': ['id', 'nome']}, {'ausente': ['x']}]
"""
ITEM = "<li>Tabela: <b>vendas</b><br><p>Colunas: ['id', 'nome']"


@pytest.mark.parametrize(
    "mode, context",
    [
        (None, ""),
        (
            "All",
            f"Meus pd.DataFrame são os seguintes: {ITEM}<br><p>Dados: "
            "[{'id': 1, 'nome': 'a'}, {'id': 2, 'nome': 'b'}]<br><br>",
        ),
        (
            "Head(3)",
            f"Meus pd.DataFrame são os seguintes: {ITEM}<br><p>Primeiras 3 linhas:"
            "[{'id': 1, 'nome': 'a'}, {'id': 2, 'nome': 'b'}]<br><br>",
        ),
        ("Only columns names", f"Meus pd.DataFrame são os seguintes: {ITEM}<br><br>"),
        ("all", "Meus pd.DataFrame são os seguintes: "),
    ],
)
def test_what_the_chat_shares(board, monkeypatch, mode, context):
    import utils.pyx._dash as viewer

    calls = []
    monkeypatch.setattr(viewer, "ollama_integration", lambda *a, **k: calls.append((a, k)))
    user = signed(board)
    dashboard = board.dashboard("Vendas", code=SHARED)
    board.grant(dashboard, user["id"])
    board.setting("sys_GEMINI_API_KEY", "g-1")
    board.setting("sys_users_ia", str(user["id"]))
    if mode:
        board.setting("sys_OLLAMA_DATA_SHARE", mode)
    at = press(view({"dashboard_id": dashboard}, user), "Chat com IA")
    assert not at.exception
    [(arguments, options)] = calls
    assert arguments == (f"dash_dashollama{dashboard}", context)
    assert options["expanded"] is True and options["origem"] == "dashboard"
    assert options["exec_globals"]["vendas"] is not None
    shown = markdown(at)
    assert ("&#x27;nome&#x27;" in shown or "&#39;nome&#39;" in shown) is (mode is not None)


# -- two dashboards on one page -----------------------------------------------------------------


def board_of(origin, sql_columns, **named):
    """Widgets of one dashboard, each named as the other dashboard names its own: a session-kept
    source `vendas`, a grid `g` and a data frame `t` over it, and a control named as one of the
    pivot table's own ("linhas")."""
    return [
        {
            "name": "vendas",
            "type": "sql",
            "widgetcode": {
                "pdatabase": "postgresql",
                "sql": f"select '{origin}' as origem, {sql_columns}",
                "session_state": "True",
            },
        },
        {"name": "g", "type": "AgGrid", "widgetcode": GRID},
        {
            "name": "t",
            "type": "dataframe",
            "widgetcode": {"data": "vendas", "key": "", "height": ""},
        },
        {
            "name": "linhas",
            "type": "selectbox",
            "widgetcode": {"label": f"'Linhas de {origin}'", "options": "['a', 'b']", "key": ""},
        },
        *named.get("more", []),
    ]


GRID = {
    "data": "vendas",
    "key": "",
    "height": "",
    "theme": "",
    "gridOptions": "",
    "allow_unsafe_jscode": "",
}


def embedding(key):
    code = {"name": "'filho'", "params": "", "key": f"'{key}'", "fragment": ""}
    return {"name": f"embutido_{key}", "type": "import_dash", "widgetcode": code}


@pytest.fixture
def two_on_a_page(board, monkeypatch):
    """A host and, embedded twice (keys a and b), a dashboard with every widget name of the host."""
    from harness import stand_in_grid

    stand_in_grid(monkeypatch)
    user = signed(board)
    published(board, user, board_of("inner", "10 as x"), publicid="filho")
    host = published(
        board, user, [*board_of("host", "1 as h, 2 as y"), embedding("a"), embedding("b")]
    )
    return user, host


OWN = [("host", ["origem", "h", "y"]), ("inner", ["origem", "x"]), ("inner", ["origem", "x"])]


def test_a_host_and_a_dashboard_it_embeds_twice_draw_their_own_rows(two_on_a_page):
    user, host = two_on_a_page
    at = view({"dashboard_id": host}, user)
    for run in range(2):  # the second run reads the sources the session kept
        assert not at.exception and not at.error, (run, texts(at.error))
        shown = [(f.value["origem"].iloc[0], list(f.value.columns)) for f in at.dataframe]
        assert shown == OWN
        assert [s.label for s in at.selectbox if s.label.startswith("Linhas")] == [
            "Linhas de host",
            "Linhas de inner",
            "Linhas de inner",
        ]
        at = at.run()
    state = at.session_state
    assert list(state["sst_vendas"].columns) == ["origem", "h", "y"]
    for scope in ("filho/a|", "filho/b|"):
        assert list(state[f"sst_{scope}vendas"].columns) == ["origem", "x"]
        assert f"{scope}g_response" in state and f"{scope}linhas" in state
    assert "g_response" in state and state["linhas"] == "a"
    scopes = [(e["name"], e["scope"]) for e in state["wdg_columns_def"]]
    assert scopes == [(n, s) for s in ("", "filho/a|", "filho/b|") for n in ("g", "t")]


def test_each_grid_exports_and_sets_up_its_own_rows(two_on_a_page, deferred):
    user, host = two_on_a_page
    at = press(view({"dashboard_id": host}, user), "Exportar dados")
    assert not at.exception and not at.error
    entries = at.session_state["wdg_columns_def"]
    choices = [w for w in at.multiselect if w.key.startswith("columns_def_")]
    assert [c.options for c in choices] == [columns for _, columns in OWN for _ in (1, 2)]
    # The last column of each grid alone: each workbook holds that grid's own rows.
    for n, (choice, entry) in enumerate(zip(choices, entries, strict=True)):
        at = widget(at, "multiselect", choice.key).set_value([choice.options[-1]]).run()
        assert not at.exception and not at.error
        # The run drew three buttons of this file name, the host's first.
        rows = workbook_rows(deferred[f"{entry['name']}.xlsx"][-3 + n // 2]())
        assert rows == ([["y"], [2]] if n < 2 else [["x"], [10]]), entry
    # The pivot of an embedded grid, with a control of its own beside the dashboards' "linhas".
    embedded = entries[2]
    widget(at, "button", f"btn_pivot_def_g_{embedded['id']}_3").click().run()
    assert not at.exception and at.session_state["scope_pivotview"] == "filho/a|"
    assert any(m.key == f"pivotview|{host}|filho/a|g|linhas" for m in at.multiselect)

    at = press(view({"dashboard_id": host}, user), "Configurar colunas")
    assert not at.exception and not at.error
    setups = [w.options for w in at.multiselect if w.key.startswith("columns_def_")]
    assert setups == [columns for _, columns in OWN for _ in (1, 2)]
    heights = [w.key for w in at.number_input]
    assert len(set(heights)) == 6 and heights[2] == f"filho/a|x_brw_height_filho_g_{user['id']}"


def test_the_same_embedding_twice_gets_a_scope_of_its_own(board):
    user = signed(board)
    published(board, user, board_of("inner", "10 as x"), publicid="filho")
    host = published(board, user, [embedding("a"), embedding("a")])
    at = view({"dashboard_id": host}, user)
    assert not at.exception and not at.error, texts(at.error)
    assert [e["scope"] for e in at.session_state["wdg_columns_def"]][::2] == [
        "filho/a|",
        "filho/a#2|",
    ]


def test_the_chat_shares_each_dashboards_own_rows(board, two_on_a_page, monkeypatch):
    import utils.pyx._dash as viewer

    calls = []
    monkeypatch.setattr(viewer, "ollama_integration", lambda *a, **k: calls.append(a))
    user, host = two_on_a_page
    board.setting("sys_GEMINI_API_KEY", "g-1")
    board.setting("sys_users_ia", str(user["id"]))
    board.setting("sys_OLLAMA_DATA_SHARE", "All")
    at = press(view({"dashboard_id": host}, user), "Chat com IA")
    assert not at.exception
    [(_, context)] = calls
    assert context.count("[{'origem': 'host', 'h': 1, 'y': 2}]") == 1
    assert context.count("[{'origem': 'inner', 'x': 10}]") == 2


def test_the_example_dashboard_embedded_twice_draws_both(board):
    # Its controls have no key: the framework tells them apart by their arguments alone.
    import json
    from pathlib import Path

    example = Path(__file__).resolve().parents[2] / "examples" / "sales-dashboard.json"
    _, rows = json.loads(example.read_text())
    user = signed(board)
    published(board, user, [dict(row) for row in rows], publicid="exemplo")
    twice = [
        {
            "name": f"e_{key}",
            "type": "import_dash",
            "widgetcode": {"name": "'exemplo'", "params": "", "key": f"'{key}'", "fragment": ""},
        }
        for key in "ab"
    ]
    host = published(board, user, [*rows, *twice])
    at = view({"dashboard_id": host}, user)
    assert not at.exception and not at.error, [*texts(at.error), *[e.message for e in at.exception]]
    assert [s.label for s in at.main.selectbox] == ["Loja", "Mês"] * 3
    # The page's own controls keep the framework's identity of a dashboard drawn alone.
    alone = view({"dashboard_id": published(board, user, rows)}, user)
    assert [s.id for s in at.main.selectbox[:2]] == [s.id for s in alone.main.selectbox]
    at.main.selectbox[2].set_value("Norte").run()
    assert [s.value for s in at.main.selectbox] == [
        "Todas",
        "Todos",
        "Norte",
        "Todos",
        "Todas",
        "Todos",
    ]


@pytest.mark.parametrize("name", ["_dash_scopes", "dash_scopes", "pivotview"])
def test_a_control_named_near_the_viewers_own_keys_leaves_embedding_working(board, name):
    user = signed(board)
    published(board, user, board_of("inner", "10 as x"), publicid="filho")
    box = {
        "name": name,
        "type": "selectbox",
        "widgetcode": {"label": "'X'", "options": "['a', 'b']", "key": ""},
    }
    host = published(board, user, [box, embedding("a")])
    at = view({"dashboard_id": host}, user)
    for run in range(2):
        assert not at.exception and not at.error, (run, texts(at.error))
        assert [f.value["origem"].iloc[0] for f in at.dataframe] == ["inner"]
        at = at.run()
    assert at.session_state[name] == "a"
