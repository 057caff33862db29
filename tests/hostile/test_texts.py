"""Quotes, markup and SQL in names, search texts and the query string: kept and shown as plain
text, never drawn as markup, never run as SQL; a clear message for what names nothing."""

import json
from pathlib import Path

import pytest
from harness import Grid, open_app, stand_in_grid, texts

from .conftest import raw_html, unchanged

MARKUP = "<img src=x onerror=alert(1)><script>alert(2)</script>"
SQL = "x'); drop table users; --"
HOSTILE = f"{MARKUP} O'Neil \"{SQL}"
# The hostile markup as it would reach the browser unescaped: it never may.
DANGEROUS = ("<img src=x onerror=alert(1)>", "<script>alert(2)</script>")


class Frames(Grid):
    """Stands for the grid: keeps every frame the pages hand it, and selects nothing."""

    def cells(self):
        for frame in self.frames:
            for column in frame.columns:
                for value in frame[column]:
                    if isinstance(value, str):
                        yield value


@pytest.fixture
def frames(monkeypatch):
    return stand_in_grid(monkeypatch, Frames())


def assert_plain(at, frames=None):
    """Nothing hostile reaches the browser as markup: not in html or unsafe markdown, and not
    in a grid cell drawn as markup (those written "!<...")."""
    assert not at.exception, [e.value for e in at.exception]
    for markup in raw_html(at):
        assert not any(bad in markup for bad in DANGEROUS), markup
    for cell in frames.cells() if frames else ():
        if cell.startswith("!<"):
            assert not any(bad in cell for bad in DANGEROUS), cell


@pytest.fixture
def hostile(world):
    """Every kind of object named with markup, quotes and SQL, with drafts pending where the
    pages mark them; the super-administrator's own name too."""
    me = world.people["superadmin"]
    world.rows("update users set fullname = %s where id = %s", (HOSTILE, me["id"]))
    me = {**me, "fullname": HOSTILE}
    dashboard = world.insert(
        "dashboard",
        name=HOSTILE,
        groupname=HOSTILE,
        description=HOSTILE,
        public=True,
        publicid=SQL,
        dashboardcode="st.write('painel aberto')",
    )
    world.insert(
        "dashboard_widget",
        dashboard_id=dashboard,
        name="w",
        type="python",
        sequence=1,
        indent=0,
        widgetcode='{"code": "x = 1"}',
        editing=True,
        users_editing_id=me["id"],
    )
    group = world.insert("usersgroups", name=HOSTILE)
    world.rows(
        "insert into users_usersgroups (users_id, usersgroups_id) values (%s, %s)",
        (me["id"], group),
    )
    world.insert("tasks", name=HOSTILE, title=HOSTILE, command="x = 1", tmpcommand="x = 2")
    world.insert(
        "triggers",
        connectionname="postgresql",
        tablename=HOSTILE,
        triggername=HOSTILE,
        triggercode="x = 1",
        tmptriggercode="x = 2",
        users_editing_id=me["id"],
    )
    world.insert("report", name=HOSTILE, title=HOSTILE, bodyhtml="<p>x</p>", tmpbodyhtml="<p>y</p>")
    world.insert("dynamictypes", name="hostil_tipo", title=HOSTILE)
    world.insert("packages", name=HOSTILE, version=HOSTILE)
    return {"me": me, "dashboard": dashboard}


PAGES = [
    "pages/welcome.py",
    "pages/profile.py",
    "pages/board_console.py",
    "pages/widget_studio.py",
    "pages/reports.py",
    "pages/tasks.py",
    "pages/triggers.py",
    "pages/dyntypes.py",
    "pages/dyndata.py",
    "pages/packages.py",
    "pages/users.py",
    "pages/groups.py",
    "pages/settings.py",
    "pages/dash.py",
]


@pytest.mark.parametrize("page", PAGES)
def test_hostile_names_are_shown_as_text(world, hostile, frames, page):
    query = {"dashboard_id": str(hostile["dashboard"])} if page == "pages/dash.py" else {}
    if page == "pages/widget_studio.py":
        query = {"id": str(hostile["dashboard"])}
    before = world.tables()
    at = open_app(page, hostile["me"], query=query)
    assert_plain(at, frames)
    unchanged(world, before)


def test_the_welcome_page_names_a_hostile_dashboard_as_it_is(world, hostile, frames):
    from pages.menu import literal

    at = open_app("pages/welcome.py", hostile["me"])
    assert_plain(at)
    # The user's name goes into the title's markdown escaped: it shows as typed.
    assert texts(at.title) == [f"Olá, {literal(HOSTILE)}"]
    assert literal(HOSTILE) in [b.label for b in at.button]  # the card's name shows as typed


@pytest.mark.parametrize("search", [HOSTILE, "%", "_", "\\", "*" + SQL, "' or 1=1 --", "a\x00b"])
def test_the_editors_search_finds_text_and_runs_nothing(world, hostile, frames, search):
    at = open_app("pages/widget_studio.py", hostile["me"], query={"id": str(hostile["dashboard"])})
    before = world.tables()
    [box] = [t for t in at.text_input if t.key == "pesquisarwidget"]
    box.input(search).run()
    assert_plain(at, frames)
    unchanged(world, before)
    assert world.value("select count(*) from users") == 4


@pytest.mark.parametrize("search", [HOSTILE, "%", "' or 1=1 --", "\\", "a\x00b"])
def test_the_task_code_search_finds_text_and_runs_nothing(world, hostile, frames, search):
    at = open_app("pages/tasks.py", hostile["me"])
    before = world.tables()
    [box] = [t for t in at.text_input if t.label == "Search in code"]
    box.input(search).run()
    assert_plain(at, frames)
    unchanged(world, before)


@pytest.mark.parametrize(
    "login, password",
    [
        ("' or '1'='1", "' or '1'='1"),
        ("superadmin@hostil.example' --", "x"),
        ("superadmin@hostil.example\x00", "segredo"),
        ("superadmin@hostil.example", "segredo\x00x"),
        (MARKUP, MARKUP),
        ("a" * 100_000, "b"),
    ],
)
def test_hostile_logins_are_refused(world, login, password):
    at = open_app()
    before = world.tables()
    at.text_input[0].input(login)
    at.text_input[1].input(password)
    [enter] = [b for b in at.button if b.label == ":material/login: Entrar"]
    enter.click().run()
    assert_plain(at)
    assert texts(at.error) == ["Usuário ou senha inválidos"]
    assert "role" not in at.session_state
    unchanged(world, before)


# dashboard_id: what the viewer shows for it
ADDRESSES = {
    "1 or 1=1": "Dashboard não localizado",
    "'; drop table users; --": "Dashboard não localizado",
    "<script>alert(1)</script>": "Dashboard não localizado",
    "-1": "Dashboard não localizado",
    "99999999999999999999999999": "Dashboard não localizado",
    "1e3": "Dashboard não localizado",
    "１２": "Dashboard não localizado",  # digits of another script
    "%00": "Dashboard não localizado",
    "\x00": "Dashboard não localizado",
    "": None,
}


@pytest.mark.parametrize("kind", [None, "user", "superadmin"])
@pytest.mark.parametrize("address", ADDRESSES)
def test_a_hostile_dashboard_address(world, hostile, kind, address):
    user = world.people[kind] if kind else None
    before = world.tables()
    at = open_app("pages/dash.py", user, query={"dashboard_id": address})
    assert_plain(at)
    if ADDRESSES[address]:
        assert ADDRESSES[address] in texts(at.error)
    unchanged(world, before)


def test_a_public_id_with_quotes_and_sql_opens_its_dashboard(world, hostile):
    at = open_app("pages/dash.py", None, query={"dashboard_id": SQL})
    assert_plain(at)
    assert "painel aberto" in [m.value for m in at.markdown]


def test_hostile_parameters_reach_the_dashboard_as_text(world, hostile):
    world.rows(
        "update dashboard set dashboardcode = %s where id = %s",
        ("st.text(repr(sorted(st.session_state.myparameters.items())))", hostile["dashboard"]),
    )
    query = {"dashboard_id": str(hostile["dashboard"]), "nome": HOSTILE, "x'--": "1 or 1=1"}
    before = world.tables()
    at = open_app("pages/dash.py", world.people["user"], query=query)
    assert_plain(at)
    [shown] = [t.value for t in at.text]
    assert repr(HOSTILE) in shown and "'1 or 1=1'" in shown
    unchanged(world, before)


@pytest.mark.parametrize(
    "asked", ["1 or 1=1", "<script>", "-5", "99999999999999999999", "\x00", "None"]
)
def test_a_hostile_editor_address(world, hostile, frames, asked):
    before = world.tables()
    at = open_app("pages/widget_studio.py", hostile["me"], query={"id": asked})
    assert_plain(at, frames)
    unchanged(world, before)


DATA = "hostil_dados"
RAN = "hostile-field-ran"
OPTIONS = json.dumps({"options": f"a,b')); __import__('pathlib').Path({RAN!r}).touch() #"})

# case: the type's name, its fields (name, kind, formconfig), the error the data page shows
TYPES = {
    "a name that is SQL": ('x"; drop table users; --', [], "deste tipo não existe no banco"),
    "a name that is no table": ("nao_existe", [], "deste tipo não existe no banco"),
    "a field that is no column": (DATA, [("<b>f</b>", "str", None)], 'não tem a coluna "<b>f</b>"'),
    "settings that are not JSON": (DATA, [("nome", "str", "{'x': 1}")], "não formam um formulário"),
    "settings that are not an object": (DATA, [("nome", "str", "[1]")], "não formam um formulário"),
    "a field name the model keeps for itself": (
        DATA,
        [("model_config", "str", None)],
        "não formam um formulário",
    ),
    "options that look like code": (
        DATA,
        [("nome", "str", None), ("lit", "Literal", OPTIONS)],
        None,
    ),
}


@pytest.mark.parametrize("case", TYPES)
def test_a_hostile_dynamic_type_on_the_data_page(world, frames, case):
    name, fields, error = TYPES[case]
    world.rows(f"drop table if exists {DATA}")
    world.rows(
        f"create table {DATA} (id serial primary key, externalid varchar, nome varchar,"
        " model_config varchar, lit varchar)"
    )
    kind = world.insert("dynamictypes", name=name, title=HOSTILE)
    for sequence, (field, type, config) in enumerate(fields):
        world.insert(
            "dynamictypes_fields",
            dynamictypes_id=kind,
            sequence=sequence,
            name=field,
            type=type,
            title=f"<i>{field}</i>",
            showinform=True,
            showinbrowser=True,
            formconfig=config,
        )
    try:
        at = open_app("pages/dyndata.py", world.people["superadmin"])
        before = world.tables()
        [chosen] = [s for s in at.selectbox if s.label == "Tabela"]
        chosen.select(name).run()
        assert_plain(at, frames)
        if error:
            [shown] = texts(at.error)
            assert error in shown
        else:
            assert texts(at.error) == []
            at.button(key=f"_df_utils.library.crud_{DATA}_btn_new_").click().run()
            assert_plain(at, frames)
            [options] = [s.options for s in at.selectbox if s.label == "<i>lit</i>"]
            assert ";".join(options) == json.loads(OPTIONS)["options"]  # kept as text
        assert not (Path.cwd() / RAN).exists()
        unchanged(world, before)
    finally:
        world.rows(f"drop table if exists {DATA}")


FORM_NAME = "my_form_usersgroups_CREATION_new_1_name"


def new_group(world, name):
    at = open_app("pages/groups.py", world.people["admin"])
    [new] = [b for b in at.button if (b.key or "").endswith("_btn_new_")]
    new.click().run()
    before = world.tables()
    at.text_input(key=FORM_NAME).input(name)
    [save] = [b for b in at.button if b.label == ":material/save: Confirmar"]
    save.click().run()
    return at, before


def test_a_record_form_keeps_a_hostile_name_as_text(world, frames):
    at, _ = new_group(world, HOSTILE)
    assert_plain(at, frames)
    assert texts(at.error) == []
    assert world.rows("select name from usersgroups") == [{"name": HOSTILE}]
    at = open_app("pages/groups.py", world.people["admin"])
    assert_plain(at, frames)
    assert HOSTILE in frames.frames[-1]["Nome"].tolist()


def test_a_record_form_refuses_what_the_database_cannot_hold(world, frames):
    at, before = new_group(world, "a\x00b")
    assert_plain(at, frames)
    from pages.menu import literal

    # The driver's words go into the dialog's markdown escaped: they show as written.
    assert texts(at.error) == [literal("PostgreSQL text fields cannot contain NUL (0x00) bytes")]
    unchanged(world, before)
