"""The names the system keeps for itself in a dashboard's namespace and in the session: no widget
may take one, because on the page it would replace the scope, the namespace or the login for the
rest of the run. The names are not listed here: they are read off a page run that keeps all of
them (a kept source, a grid, an embedded dashboard, the export dialog and the pivot)."""

import keyword

import pytest

from .test_viewer_dialogs import grid_of, press, widget
from .viewing import markdown, signed, view

# Widget names of the observed page: every name that holds one of them is the dashboard's own.
OWN = ("fonte_q", "grade_q", "embutido_q", "filho_q")


def refusal(name):
    return f'O nome "{name}" é do próprio sistema: escolha outro nome para o widget.'


def kept_source(name, sql):
    code = {"pdatabase": "postgresql", "sql": sql, "session_state": "True"}
    return {"name": name, "type": "sql", "widgetcode": code}


def grid(name, data):
    return {
        "name": name,
        "type": "dataframe",
        "widgetcode": {"data": data, "key": "", "height": ""},
    }


def names_a_page_run_keeps(board):
    user = signed(board)
    child = board.dashboard("Filho", publicid="filho_q")
    board.widgets(child, [kept_source("fonte_q", "select 2 as id"), grid("grade_q", "fonte_q")])
    board.publish(child)
    host = board.dashboard("Anfitrião")
    embed = {"name": "'filho_q'", "params": "", "key": "'k'", "fragment": ""}
    board.widgets(
        host,
        [
            kept_source("fonte_q", "select 1 as id, 'a' as nome"),
            grid("grade_q", "fonte_q"),
            {"name": "embutido_q", "type": "import_dash", "widgetcode": embed},
        ],
    )
    board.publish(host)
    for dashboard in (child, host):
        board.grant(dashboard, user["id"])

    at = view({"dashboard_id": host}, user)
    at.run()  # the second run reads the kept sources
    at = press(at, "Exportar dados")
    widget(at, "button", f"btn_pivot_def_grade_q_{grid_of(at)['id']}_1").click().run()
    assert not at.exception and "Tabela Dinâmica: Anfitrião" in [s.value for s in at.subheader]

    state = at.session_state.to_dict()
    names = set(state) | set(state["contextoglobal"])
    for kept in state["@dash_scopes"].values():
        names |= set(kept or {})
    return {n for n in names if n.isidentifier() and not any(own in n for own in OWN)}


def test_every_name_the_system_keeps_is_refused_to_a_widget(board):
    kept = names_a_page_run_keeps(board)
    # The page run shows the names the system keeps, not only a few.
    assert {"_dash_scope", "contextoglobal", "dash_pivotview", "_dash_nesting", "user_data"} <= kept
    names = sorted(kept | set(keyword.kwlist) | {"__name__", "__builtins__"})

    dashboard = board.dashboard("Nomes")
    board.widgets(dashboard, [{"name": "livre", "type": "markdown", "widgetcode": {"body": "'x'"}}])
    board.publish(dashboard)  # a free name compiles
    accepted = []
    for name in names:
        board.run(
            "update dashboard_widget set name = %s where dashboard_id = %s", (name, dashboard)
        )
        try:
            board.publish(dashboard)
        except ValueError as error:
            assert str(error) == refusal(name)
        else:
            accepted.append(name)
    assert accepted == [], " ".join(accepted)


@pytest.mark.parametrize("name", ["_dash_scope", "contextoglobal", "user_data", "st"])
def test_a_stored_dashboard_with_such_a_name_keeps_its_published_code(board, name):
    user = signed(board)
    dashboard = board.dashboard("Publicado")
    board.widgets(
        dashboard, [{"name": "oi", "type": "markdown", "widgetcode": {"body": "'antes'"}}]
    )
    board.publish(dashboard)
    board.grant(dashboard, user["id"])
    board.run("update dashboard_widget set name = %s where dashboard_id = %s", (name, dashboard))
    with pytest.raises(ValueError) as refused:
        board.publish(dashboard)
    assert str(refused.value) == refusal(name)
    at = view({"dashboard_id": dashboard}, user)
    assert not at.exception and "antes" in markdown(at)
    assert board.rows(
        "select name from dashboard_widget where dashboard_id = %s", (dashboard,)
    ) == [{"name": name}]


def test_names_near_the_system_ones_stay_free(board):
    dashboard = board.dashboard("Livres")
    free = ["dash_scope", "_dash_scope2", "contexto", "Logger", "user", "st2", "__x", "match"]
    board.widgets(
        dashboard,
        [{"name": n, "type": "markdown", "widgetcode": {"body": "'x'"}} for n in free],
    )
    source = board.publish(dashboard)
    assert all(f"{n} = " in source for n in free)


# Names the form never lets through but another writer of widget rows (the API, a package, SQL)
# may: Python binds each of them to a system name (it reads identifiers in NFKC form, and the
# blank after a name is no part of it).
@pytest.mark.parametrize(
    "name, binds",
    [
        ("st ", "st"),
        ("contextoglobal\t", "contextoglobal"),
        ("\uff53\uff54", "st"),  # fullwidth letters
        ("\U0001d42c\U0001d42d", "st"),  # mathematical bold letters
        ("_dash_\u017fcope", "_dash_scope"),  # long s
    ],
)
def test_a_name_python_reads_as_a_system_name_is_refused(board, name, binds):
    dashboard = board.dashboard("Parecido")
    board.widgets(dashboard, [{"name": name, "type": "markdown", "widgetcode": {"body": "'x'"}}])
    with pytest.raises(ValueError) as refused:
        board.publish(dashboard)
    assert str(refused.value) == refusal(name)


# Names the generated code makes of a widget's name: a chart that groups its data draws the
# frame df_<name>, a grid is built by gb_<name>.
@pytest.mark.parametrize(
    "widget",
    [
        {
            "name": "to_xls",
            "type": "bar_chart",
            "widgetcode": {
                "data": "fonte",
                "x": '"a"',
                "y": '"b"',
                "color": "",
                "auto_sum": "true",
            },
        },
        {
            "name": "to_xls",
            "type": "line_chart",
            "widgetcode": {"data": "fonte", "x": '"a"', "y": "agg(t=('b','sum'))", "color": ""},
        },
    ],
    ids=["summed chart", "aggregated chart"],
)
def test_a_name_the_code_derives_from_a_widget_may_not_be_a_system_name(board, widget):
    dashboard = board.dashboard("Derivado")
    board.widgets(dashboard, [kept_source("fonte", "select 'x' as a, 1 as b"), widget])
    with pytest.raises(ValueError) as refused:
        board.publish(dashboard)
    assert str(refused.value) == refusal(widget["name"])
