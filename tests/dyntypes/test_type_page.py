"""The dynamic type page in AppTest: who enters, the fields of the selected type, the field
dialog, and the API grants chosen by id."""

import json
import re

import httpx
import pytest

from .dyntypes_helpers import FIELDS_KEY, REFUSAL, TYPES_KEY, open_page, texts

PAGE = "pages/dyntypes.py"


@pytest.mark.parametrize("kind", ["user", "developer", "admin", "superadmin"])
def test_only_staff_enter(world, kind):
    at = open_page(world, PAGE, world.user(f"{kind}@example.com", type=kind))
    assert not at.exception
    assert at.session_state["current_dash"] == "Dynamic Types"
    if kind == "user":
        assert texts(at.warning) == [REFUSAL] and len(at.tabs) == 0
    else:
        assert texts(at.header) == ["Tipos de dados"]
        assert [tab.label for tab in at.tabs] == ["Principal", "Permissões de acesso API"]


def fields_of(world, type):
    return world.rows(
        "select name, type, title, sequence, showinform, showinbrowser, formconfig"
        " from dynamictypes_fields where dynamictypes_id = %s order by id",
        type,
    )


@pytest.fixture
def staff(world):
    return world.user("dev@example.com", type="developer")


def test_the_selected_types_fields_in_sequence(world, staff, selection):
    one = world.dyntype("uma")
    other = world.dyntype("outra")
    world.insert("dynamictypes_fields", dynamictypes_id=one, name="b", sequence=2, type="int")
    world.insert("dynamictypes_fields", dynamictypes_id=one, name="a", sequence=1, type="str")
    world.insert("dynamictypes_fields", dynamictypes_id=other, name="z", sequence=1)
    selection[TYPES_KEY] = [one]
    at = open_page(world, PAGE, staff)
    assert not at.exception
    assert list(at.session_state[FIELDS_KEY]["Name"]) == ["a", "b"]
    selection[TYPES_KEY] = [other]
    assert list(at.run().session_state[FIELDS_KEY]["Name"]) == ["z"]
    # No selection, or a selected type that is no longer listed: no fields, no grants.
    for chosen in ([], [other + 1000]):
        selection[TYPES_KEY] = chosen
        at = at.run()
        assert not at.exception
        assert "btn_dyntype_field_add" not in [button.key for button in at.button]
        assert len(at.multiselect) == 0


def press(at, key):
    return at.button(key=key).click().run()


def form_input(at, kind, column):
    """The open field form's input of `column` (keyed by type, mode and field)."""
    [found] = [
        w for w in getattr(at, kind) if re.fullmatch(rf"field_\d+_[A-Z]+_\d+_{column}", w.key or "")
    ]
    return found


def submit(at):
    [button] = [b for b in at.button if b.key.startswith("FormSubmitter:field_")]
    return button.click().run()


def test_creating_editing_and_deleting_a_field(world, staff, selection):
    type = world.dyntype()
    selection[TYPES_KEY] = [type]
    at = open_page(world, PAGE, staff)
    at = press(at, "btn_dyntype_field_add")
    assert not at.exception
    # Each form's inputs are named for its type, mode and field.
    assert form_input(at, "text_input", "name").key == f"field_{type}_CREATION_0_name"
    assert form_input(at, "number_input", "sequence").value == 1
    assert (
        form_input(at, "checkbox", "showinform").value
        and form_input(at, "checkbox", "showinbrowser").value
    )
    form_input(at, "text_input", "name").input("cor")
    form_input(at, "text_input", "title").input("Cor")
    form_input(at, "selectbox", "type").set_value("Literal")
    form_input(at, "text_area", "field_options").input("azul;verde\nroxo")
    at = submit(at)
    assert not at.exception
    [field] = fields_of(world, type)
    assert field == {
        "name": "cor",
        "type": "Literal",
        "title": "Cor",
        "sequence": 1,
        "showinform": True,
        "showinbrowser": True,
        "formconfig": '{"options": "azul;verde\\nroxo", "multiselection": false}',
    }

    # A new field starts without the options of the one opened before.
    made = world.rows("select id from dynamictypes_fields")[0]["id"]
    selection[FIELDS_KEY] = [made]
    at = press(at.run(), "btn_dyntype_field_edit")
    assert form_input(at, "text_input", "name").key == f"field_{type}_UPDATE_{made}_name"
    assert form_input(at, "text_area", "field_options").value == "azul;verde\nroxo"
    at = press(at, "btn_dyntype_field_add")
    assert form_input(at, "text_area", "field_options").value in (None, "")
    assert form_input(at, "checkbox", "field_multiselection").value is False


def test_a_stored_datetime_kind_opens_as_it_is(world, staff, selection):
    type = world.dyntype()
    field = world.insert(
        "dynamictypes_fields",
        dynamictypes_id=type,
        name="quando",
        title="Quando",
        type="datetime",
        sequence=3,
        showinform=True,
        showinbrowser=False,
        formconfig="{}",
    )
    selection[TYPES_KEY], selection[FIELDS_KEY] = [type], [field]
    at = press(open_page(world, PAGE, staff), "btn_dyntype_field_edit")
    assert not at.exception
    kind = form_input(at, "selectbox", "type")
    assert kind.value == "datetime" and "datetime" in kind.options
    form_input(at, "text_input", "title").input("Quando foi")
    at = submit(at)
    [stored] = fields_of(world, type)
    assert (stored["type"], stored["title"], stored["showinbrowser"]) == (
        "datetime",
        "Quando foi",
        False,
    )

    at = submit(press(at, "btn_dyntype_field_delete"))
    assert fields_of(world, type) == []


@pytest.mark.parametrize(
    "stored, options, kept",
    [
        # Only the title changes: keys the dialog does not show stay.
        (
            {"max_length": 5, "description": "Até 5"},
            None,
            {"max_length": 5, "description": "Até 5"},
        ),
        (
            {"options": "a;b", "multiselection": True, "description": "d"},
            "a;c",
            {"options": "a;c", "multiselection": True, "description": "d"},
        ),
        # Options cleared: they go, with their flag, and the rest stays.
        ({"options": "a", "multiselection": True, "max_length": 3}, "", {"max_length": 3}),
        # Written by hand as no JSON object: kept as it is, and said.
        ("[1, 2]", None, "[1, 2]"),
        ("{max_length: 5}", None, "{max_length: 5}"),
        # Options of another shape than text, written by a package: kept as they are.
        ({"options": ["a", "b"], "max_length": 3}, None, {"options": ["a", "b"], "max_length": 3}),
        ({"options": 5}, None, {"options": 5}),
        ("null", None, "null"),
        ('"texto"', None, '"texto"'),
        ("1", None, "1"),
        ("NaN", None, "NaN"),
        # Nested past what the parser takes, and a megabyte.
        ("[" * 100_000 + "]" * 100_000, None, "[" * 100_000 + "]" * 100_000),
        ("[" + "1, " * 350_000 + "1]", None, "[" + "1, " * 350_000 + "1]"),
    ],
)
def test_editing_a_field_keeps_the_configuration_the_dialog_does_not_show(
    world, staff, selection, stored, options, kept
):
    type = world.dyntype()
    field = world.insert(
        "dynamictypes_fields",
        dynamictypes_id=type,
        name="nome",
        title="Nome",
        type="str",
        sequence=1,
        showinform=True,
        showinbrowser=True,
        formconfig=stored if isinstance(stored, str) else json.dumps(stored),
    )
    selection[TYPES_KEY], selection[FIELDS_KEY] = [type], [field]
    at = press(open_page(world, PAGE, staff), "btn_dyntype_field_edit")
    assert not at.exception
    if isinstance(stored, str):
        assert "não é um objeto JSON" in texts(at.warning)[0]
    form_input(at, "text_input", "title").input("Nome completo")
    if options is not None:
        form_input(at, "text_area", "field_options").input(options)
    at = submit(at)
    assert not at.exception
    [saved] = fields_of(world, type)
    assert saved["title"] == "Nome completo"
    if isinstance(kept, str):
        assert saved["formconfig"] == kept
    else:
        assert json.loads(saved["formconfig"]) == kept


def test_options_typed_over_a_configuration_that_is_no_json_object_are_refused(
    world, staff, selection
):
    type = world.dyntype()
    field = world.insert(
        "dynamictypes_fields",
        dynamictypes_id=type,
        name="cor",
        title="Cor",
        type="Literal",
        sequence=1,
        showinform=True,
        showinbrowser=True,
        formconfig='"azul"',
    )
    selection[TYPES_KEY], selection[FIELDS_KEY] = [type], [field]
    at = press(open_page(world, PAGE, staff), "btn_dyntype_field_edit")
    form_input(at, "text_input", "title").input("Cor favorita")
    form_input(at, "text_area", "field_options").input("azul;verde")
    at = submit(at)
    assert not at.exception
    assert "As opções não foram gravadas" in texts(at.error)[0]
    [saved] = fields_of(world, type)
    assert (saved["title"], saved["formconfig"]) == ("Cor", '"azul"')


def grants_of(world, type):
    return world.rows(
        "select users_id, usersgroups_id, perform_select, perform_delete"
        " from dynamictypes_security where dynamictypes_id = %s order by id",
        type,
    )


def test_grants_go_to_the_chosen_ids_only(world, staff, selection, api_base):
    first = world.user("rui1@example.com", token="um", fullname="Rui Souza")
    second = world.user("rui2@example.com", token="dois", fullname="Rui Souza")
    type = world.dyntype()
    selection[TYPES_KEY] = [type]
    at = open_page(world, PAGE, staff)
    users = at.multiselect(key=f"multi_users{type}")
    assert f"Rui Souza ({first})" in users.options and f"Rui Souza ({second})" in users.options
    at = users.set_value([second]).run()
    at = at.button(key="btn_SalvarUsuarios").click().run()
    assert not at.exception
    assert grants_of(world, type) == [
        {"users_id": second, "usersgroups_id": None, "perform_select": True, "perform_delete": True}
    ]
    request = json.dumps(json.dumps({"table": "api_clientes"}))
    with httpx.Client(base_url=api_base) as client:
        refused = client.request("GET", "/table", content=request, auth=("rui1@example.com", "um"))
        allowed = client.request(
            "GET", "/table", content=request, auth=("rui2@example.com", "dois")
        )
    assert refused.json() == {"erro": "sem permissao de acesso"}
    assert allowed.json() == []


def test_a_grant_save_keeps_the_flags_of_those_who_stay(world, staff, selection):
    ana = world.user("ana@example.com")
    bia = world.user("bia@example.com")
    equipe = world.group("equipe")
    type = world.dyntype()
    world.grant_type(type, user=ana, perform_delete=False)
    world.grant_type(type, group=equipe, perform_select=False)
    selection[TYPES_KEY] = [type]
    at = open_page(world, PAGE, staff)
    at = at.multiselect(key=f"multi_users{type}").set_value([ana, bia]).run()
    at = at.button(key="btn_SalvarUsuarios").click().run()
    at = at.button(key="btn_SalvarGruposUsuarios").click().run()  # the same groups again
    assert not at.exception
    assert grants_of(world, type) == [
        {"users_id": ana, "usersgroups_id": None, "perform_select": True, "perform_delete": False},
        {
            "users_id": None,
            "usersgroups_id": equipe,
            "perform_select": False,
            "perform_delete": True,
        },
        {"users_id": bia, "usersgroups_id": None, "perform_select": True, "perform_delete": True},
    ]
