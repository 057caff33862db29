"""The record form and the browser's page logic, in AppTest, on the test table crud_people."""

import datetime as dt
from decimal import Decimal

import pandas as pd
import pytest
from streamlit.testing.v1 import AppTest
from utils.library import crud

KEY = "_df_utils.library.crud_crud_people"
ADD = f"{KEY}_btn_new_"


def open_form(at, mode, row_id):
    at.session_state["open"] = (mode, row_id)
    return at.run()


def submit(at, hold=False):
    """Submits the open form; with `hold`, the page's next full run draws nothing."""
    [button] = [b for b in at.button if b.key.startswith("FormSubmitter:")]
    at.session_state["hold"] = hold
    return button.click().run()


def handed_over(at):
    return at.session_state[f"{KEY}_selecionados_crud"]


def field(at, kind, label):
    [widget] = [w for w in getattr(at, kind) if w.label == label]
    return widget


def errors(at):
    return [e.value for e in at.error]


def test_add_inserts_with_blanks_as_null_and_selects_the_new_row(people, people_page):
    at = people_page.button(key=ADD).click().run()
    field(at, "text_input", "name").input("Ana")
    field(at, "text_input", "email").input("ana@example.com")
    field(at, "number_input", "age").set_value(31)
    at = submit(at, hold=True)
    assert not at.exception and not errors(at)
    [row] = people.rows()
    assert row["name"] == "Ana" and row["email"] == "ana@example.com" and row["age"] == 31
    # Blank inputs stay empty: no "now", no today, no empty text.
    assert (row["born"], row["wakes"], row["seen"], row["label"], row["score"]) == (None,) * 5
    assert row["kind"] == "a" and row["active"] is False
    # The new row is handed over; the browser takes it on its next run, in a fresh grid.
    assert handed_over(at) == [row["id"]] and at.session_state[KEY] is None
    at.session_state["hold"] = False
    at.run()
    assert handed_over(at) is None and at.session_state[f"{KEY}_count"] == 1


def test_update_changes_only_the_edited_text(people, people_page):
    stored = dict(
        name="Bia",
        email="bia@example.com",
        age=1,
        rank=0,
        score=None,
        active=True,
        born=dt.date(1990, 5, 17),
        wakes=dt.time(6, 30),
        seen=dt.datetime(2024, 2, 29, 23, 59, 58),
        kind="b",
        label="!<b>chefe</b>",
    )
    row_id = people.add(**stored)
    at = open_form(people_page, "UPDATE", row_id)
    assert field(at, "number_input", "age").value == 1
    assert field(at, "number_input", "rank").value == 0
    assert field(at, "checkbox", "active").value is True
    field(at, "text_input", "name").input("Beatriz")
    at = submit(at, hold=True)
    assert not at.exception and not errors(at)
    [row] = people.rows()
    assert row == {**stored, "id": row_id, "name": "Beatriz"}
    assert handed_over(at) == [row_id]


@pytest.mark.parametrize(
    "kind, column, stored, typed, written",
    [
        ("time_input", "wakes", dt.time(6, 30, 15, 250), dt.time(7, 45), dt.time(7, 45, 15, 250)),
        (
            "datetime_input",
            "seen",
            dt.datetime(2024, 2, 29, 23, 59, 58),
            dt.datetime(2024, 3, 1, 0, 14),
            dt.datetime(2024, 3, 1, 0, 14, 58),
        ),
    ],
)
def test_an_edited_time_moves_by_what_was_typed_and_keeps_its_seconds(
    people, people_page, kind, column, stored, typed, written
):
    # The inputs take minutes: the seconds they neither show nor take stay as they were.
    row_id = people.add(name="Duda", **{column: stored})
    at = open_form(people_page, "UPDATE", row_id)
    assert field(at, kind, column).value == stored.replace(second=0, microsecond=0)
    field(at, kind, column).set_value(typed)
    at = submit(at, hold=True)
    assert not at.exception and not errors(at)
    assert people.rows()[0][column] == written


@pytest.mark.parametrize(
    "label, value, message",
    [
        ("email", "sem-arroba", "email"),
        ("name", "", None),  # a blank text is None, which the optional field takes
    ],
)
def test_validation_errors_show_by_field_and_write_nothing(
    people, people_page, label, value, message
):
    row_id = people.add(name="Caio", email="caio@example.com")
    at = open_form(people_page, "UPDATE", row_id)
    field(at, "text_input", label).input(value)
    at = submit(at)
    assert not at.exception
    if message is None:
        assert not errors(at) and people.rows()[0]["name"] is None
        return
    assert any(message in text for text in errors(at))
    assert people.rows()[0]["email"] == "caio@example.com"
    # The dialog stays open with what was typed.
    assert field(at, "text_input", label).value == value


# Stored values beyond what the inputs offer by default, or that the model would refuse today:
# the form opens with them, saves an edit of another field, and keeps them exactly.
AWKWARD = [
    dict(born=dt.date(1850, 3, 1), seen=dt.datetime(9999, 12, 31, 23, 59)),
    dict(born=dt.date(9999, 12, 31), seen=dt.datetime(1, 1, 1, 0, 0)),
    dict(email="superadmin"),  # an old login, kept although it is no e-mail
]


@pytest.mark.parametrize("stored", AWKWARD)
def test_a_row_with_awkward_stored_values_opens_and_saves(people, people_page, stored):
    row_id = people.add(name="Lia", **stored)
    at = open_form(people_page, "UPDATE", row_id)
    assert not at.exception
    field(at, "text_input", "name").input("Lívia")
    at = submit(at, hold=True)
    assert not at.exception and not errors(at)
    [row] = people.rows()
    assert row["name"] == "Lívia"
    assert {name: row[name] for name in stored} == stored


def test_a_whole_number_beyond_the_number_input_is_edited_as_text(people, people_page):
    with people.connect() as connection:
        connection.execute("alter table crud_people alter rank type bigint")
    row_id = people.add(name="Max", rank=2**62)
    at = open_form(people_page, "UPDATE", row_id)
    assert not at.exception and field(at, "text_input", "rank").value == str(2**62)
    field(at, "text_input", "name").input("Maxi")
    at = submit(at, hold=True)
    assert not at.exception and not errors(at)
    assert people.rows()[0]["rank"] == 2**62
    at.session_state["hold"] = False
    at = open_form(at, "UPDATE", row_id)
    field(at, "text_input", "rank").input(str(2**62 + 1))
    at = submit(at, hold=True)
    assert not errors(at) and people.rows()[0]["rank"] == 2**62 + 1


@pytest.mark.parametrize("stored", [float("inf"), float("-inf")])
def test_an_infinity_beyond_the_number_input_is_shown_as_text(people, people_page, stored):
    at = open_form(people_page, "UPDATE", people.add(name="Ivo", score=stored))
    assert not at.exception and field(at, "text_input", "score").value == str(stored)
    field(at, "text_input", "score").input("2.5")
    at = submit(at, hold=True)
    assert not errors(at) and people.rows()[0]["score"] == 2.5


@pytest.mark.parametrize("stored", [float("inf"), float("-inf")])
def test_a_kept_infinity_is_saved_as_it_is(people, people_page, stored):
    at = open_form(people_page, "UPDATE", people.add(name="Ivo", score=stored))
    field(at, "text_input", "name").input("Iva")
    at = submit(at, hold=True)
    assert not errors(at) and people.rows()[0]["score"] == stored


def test_an_edited_value_is_still_checked_when_another_is_kept(people, people_page):
    row_id = people.add(name="Rui", email="superadmin")
    at = open_form(people_page, "UPDATE", row_id)
    field(at, "number_input", "age").set_value(3)
    field(at, "text_input", "email").input("ainda-sem-arroba")
    at = submit(at)
    assert any("email" in text for text in errors(at))
    assert people.rows()[0]["email"] == "superadmin" and people.rows()[0]["age"] is None


def test_a_constraint_violation_shows_in_the_open_dialog(people, people_page):
    people.add(name="Duda")
    row_id = people.add(name="Edu")
    at = open_form(people_page, "UPDATE", row_id)
    field(at, "text_input", "name").input("Duda")
    at = submit(at)
    assert not at.exception
    assert errors(at) == ["Valor já em uso: name = Duda"]
    assert [r["name"] for r in people.rows()] == ["Duda", "Edu"]
    assert field(at, "text_input", "name").value == "Duda"


@pytest.mark.parametrize(
    "taken", ["[x](http://evil.example)", "**negrito**", "duda@x.com", "a) b", "(x)=(y) z"]
)
def test_a_value_the_refusal_quotes_shows_as_typed(people, people_page, taken):
    from pages.menu import literal

    people.add(name=taken)
    at = open_form(people_page, "UPDATE", people.add(name="Edu"))
    field(at, "text_input", "name").input(taken)
    at = submit(at)
    # The dialog's text is markdown: the quoted value goes in escaped, never as a link or emphasis.
    assert errors(at) == [f"Valor já em uso: name = {literal(taken)}"]


# The first row has none before it: the deleted id is handed over, and so nothing is selected.
@pytest.mark.parametrize("deleted, selected", [(2, 1), (3, 2), (1, 1)])
def test_delete_selects_the_row_before(people, people_page, deleted, selected):
    ids = [people.add(name=name) for name in ("F", "G", "H")]
    at = open_form(people_page, "DELETE", ids[deleted - 1])
    at = submit(at, hold=True)
    assert not at.exception and not errors(at)
    assert [r["id"] for r in people.rows()] == [i for i in ids if i != ids[deleted - 1]]
    assert handed_over(at) == [ids[selected - 1]]


def test_delete_on_a_table_whose_name_needs_quoting(people, people_page):
    with people.connect() as connection:
        connection.execute('create table "crud people" (like crud_people including all)')
    try:
        with people.connect() as connection:
            for name in ("P", "Q"):
                connection.execute('insert into "crud people" (name) values (%s)', [name])
        at = people_page
        at.session_state["table"] = "crud people"
        at = open_form(at, "DELETE", 2)
        at = submit(at, hold=True)
        assert not at.exception and not errors(at)
        assert at.session_state["_df_utils.library.crud_crud people_selecionados_crud"] == [1]
    finally:
        with people.connect() as connection:
            connection.execute('drop table "crud people"')


def test_a_row_the_model_refuses_can_still_be_deleted(people, people_page):
    row_id = people.add(name="Ivo", email="não é e-mail", kind="z")
    at = open_form(people_page, "DELETE", row_id)
    assert field(at, "text_input", "email").disabled
    at = submit(at)
    assert not at.exception and not errors(at)
    assert people.rows() == []


def test_opening_a_row_someone_deleted_shows_an_error_and_drops_the_rows(people, people_page):
    row_id = people.add(name="Jo")
    people_page.run()
    assert people_page.session_state[KEY] is not None
    with people.connect() as connection:
        connection.execute("delete from crud_people")
    at = open_form(people_page, "UPDATE", row_id)
    assert not at.exception
    assert any("não existe mais" in text for text in errors(at))
    assert at.session_state[KEY] is None


def test_view_dismissed_then_add_shows_the_defaults(people, people_page):
    row_id = people.add(name="Lia", email="lia@example.com", age=7)
    at = open_form(people_page, "VIEW", row_id)
    assert field(at, "text_input", "name").value == "Lia"
    assert field(at, "text_input", "name").disabled
    # Dismissed without a rerun; the add button opens the same form key.
    at = at.button(key=ADD).click().run()
    assert field(at, "text_input", "name").value == ""
    assert field(at, "number_input", "age").value is None
    assert field(at, "selectbox", "kind").value == "a"


def test_view_writes_nothing(people, people_page):
    row_id = people.add(name="Mel")
    at = open_form(people_page, "VIEW", row_id)
    at = submit(at)
    assert not at.exception and [r["name"] for r in people.rows()] == ["Mel"]


def test_bound_condition_and_the_handler_on_every_run(people, people_page):
    people.add(name="visível", kind="a")
    people.add(name="escondido", kind="x")
    at = people_page.button(key=f"{KEY}_btn_refresh_").click().run()
    assert "Linhas: 1" in [m.value for m in at.markdown]
    # No grid answers in AppTest: nothing is selected and the handler hears so.
    assert at.session_state["shown"] == {"id": 0}
    assert at.session_state[f"{KEY}_selecionados"] == [0]


def test_edit_without_a_selection_is_a_toast(people, people_page):
    people.add(name="Nina")
    at = people_page.button(key=f"{KEY}_btn_upd_").click().run()
    assert [t.value for t in at.toast] == ["Select one record to update."]


def test_loaded_values_keep_their_types():
    frame = pd.DataFrame(
        {"age": [1], "rank": [0], "score": [float("nan")], "active": [True], "name": [None]}
    )
    from pydantic import BaseModel

    class Row(BaseModel):
        age: int = None
        rank: int = None
        score: float = None
        active: bool = None
        name: str = None

    browser = crud.Crud("anything")
    browser.setForm(Row())
    browser.df_to_pydantic(frame)
    values = dict(browser._classForm)
    assert values == {"age": 1, "rank": 0, "score": None, "active": True, "name": None}
    assert type(values["age"]) is int and type(values["rank"]) is int


@pytest.mark.parametrize(
    "markup, shown",
    [
        ("<b>x</b>", "<b>x</b>"),
        (
            '<font color="red" size=3 onclick="alert(1)">x</font>',
            '<font color="red" size="3">x</font>',
        ),
        ("<img src=x onerror=alert(1)>", ""),
        # Pictures inside the address (the editor's kind icons) stay; nothing else of an image.
        (
            '<img src="data:image/png;base64,iVBO+w0/KGgo=" alt="grid" width=16 onload=x style="a">',
            '<img src="data:image/png;base64,iVBO+w0/KGgo=" alt="grid" width="16">',
        ),
        ('<img src="data:image/svg+xml;base64,PHN2Zz4=" alt="s">', ""),
        (
            '<img src="data:image/png;base64,x"onerror=alert(1)>',
            '<img src="data:image/png;base64,x">',
        ),
        ("<script>alert(1)</script>ok", "ok"),
        (
            '<span style="color:blue" title=\'a"b\'>t</span>',
            '<span style="color:blue" title="a&quot;b">t</span>',
        ),
        ('<div style="background:url(javascript:alert(1))">d</div>', "<div>d</div>"),
        ('<div style="position:fixed;inset:0">d</div>', "<div>d</div>"),
        ("<a href=javascript:alert(1)>link</a>", "link"),
        ("<b><i>open", "<b><i>open</i></b>"),
        ("</b>text", "text"),
        ("1 < 2 & 3 > 2", "1 &lt; 2 &amp; 3 &gt; 2"),
        ("&amp; &lt;b&gt;", "&amp; &lt;b&gt;"),
        ("<b onmouseover=x>ok</b><!-- <script>x</script> -->", "<b>ok</b>"),
        ("<svg><script>alert(1)</script></svg>", ""),
        ('<b title="x" title="y">t</b>', '<b title="x">t</b>'),
        ("<B STYLE='COLOR:red'>t</B>", '<b style="COLOR:red">t</b>'),
        ('<b title="unterminated>x', "&lt;b title=&quot;unterminated&gt;x"),
    ],
)
def test_markup_cells_keep_only_formatting(markup, shown):
    assert crud._formatting_only(markup) == shown


# What is typed in the field of a numeric column (a float in the model), and what is written;
# an Exception class: the value is refused under its field, the row keeps what it had.
TYPED_NUMERICS = [
    ("numeric", "+1.5", Decimal("1.5")),
    ("numeric", "  2.25  ", Decimal("2.25")),
    ("numeric", "1e2", Decimal("100")),
    ("numeric", "-1.5E-3", Decimal("-0.0015")),
    ("numeric", "1e400", Decimal("1e400")),
    ("numeric", "1" * 100_000, Decimal("1" * 100_000)),
    ("numeric", "0." + "3" * 1000, Decimal("0." + "3" * 1000)),
    ("numeric", "NaN", "NaN"),
    ("numeric", "-0", Decimal("0")),
    ("numeric", "", None),  # cleared: the nullable column is null
    ("numeric", "1,5", ValueError),
    ("numeric", "doze", ValueError),
    ("numeric(5, 2)", "123.45", Decimal("123.45")),
    ("numeric(5, 2)", "1000", ValueError),  # past the column's precision
    ("numeric(5, 2)", "1e400", ValueError),
    # A domain over numeric is a numeric column too.
    ("crud_amount", "12345678901234567.25", Decimal("12345678901234567.25")),
]


@pytest.mark.parametrize("kind, typed, written", TYPED_NUMERICS)
def test_a_numeric_column_takes_what_is_typed_with_every_digit(
    people, people_page, request, kind, typed, written
):
    with people.connect() as connection:
        connection.execute("drop domain if exists crud_amount cascade")
        connection.execute("create domain crud_amount as numeric(30, 8)")
        connection.execute(f"alter table crud_people alter score type {kind}")
    request.addfinalizer(
        lambda: people.connect().execute("drop domain if exists crud_amount cascade")
    )
    row_id = people.add(name="Nina", score=Decimal("7"))
    at = open_form(people_page, "UPDATE", row_id)
    assert not at.exception and Decimal(field(at, "text_input", "score").value) == 7
    field(at, "text_input", "score").input(typed)
    at = submit(at, hold=True)
    assert not at.exception
    [row] = people.rows()
    if written is ValueError:
        assert errors(at) and row["score"] == Decimal("7") and row["name"] == "Nina"
        assert field(at, "text_input", "score").value == typed  # the dialog keeps what was typed
        return
    assert not errors(at)
    if written == "NaN":
        assert row["score"].is_nan()
    else:
        assert row["score"] == written


def test_an_edit_in_a_second_tab_keeps_what_the_first_changed_meanwhile(people, people_page):
    # Two sessions open the same row; the first moves its time, the second then renames it: the
    # values the second left untouched are not written back over the first's edit.
    row_id = people.add(name="Teo", wakes=dt.time(6, 30, 15), age=40)
    first = open_form(people_page, "UPDATE", row_id)
    second = open_form(
        AppTest.from_file(people_page._script_path, default_timeout=60).run(), "UPDATE", row_id
    )
    field(first, "time_input", "wakes").set_value(dt.time(7, 45))
    field(first, "number_input", "age").set_value(41)
    first = submit(first, hold=True)
    assert not errors(first)
    field(second, "text_input", "name").input("Teodoro")
    second = submit(second, hold=True)
    assert not second.exception and not errors(second)
    [row] = people.rows()
    assert (row["name"], row["wakes"], row["age"]) == ("Teodoro", dt.time(7, 45, 15), 41)


# What another tab did to the row while this one had it open: deleted it, changed its key, or
# edited it while this tab's save changes nothing.
MEANWHILE = [
    ("delete from crud_people where id = %s", "Teodoro", "não existe mais"),
    ("update crud_people set id = id + 1000 where id = %s", "Teodoro", "não existe mais"),
    ("delete from crud_people where id = %s", None, "não existe mais"),
    ("update crud_people set name = 'Téo', age = 41 where id = %s", None, None),
]


@pytest.mark.parametrize("meanwhile, typed, refusal", MEANWHILE)
def test_a_save_after_another_tab_changed_the_row_loses_nothing(
    people, people_page, meanwhile, typed, refusal
):
    row_id = people.add(name="Teo", age=40)
    at = open_form(people_page, "UPDATE", row_id)
    with people.connect() as connection:
        connection.execute(meanwhile, [row_id])
    before = people.rows()
    if typed:
        field(at, "text_input", "name").input(typed)
    at = submit(at)
    assert not at.exception
    assert people.rows() == before  # nothing written: the row is gone, or nothing was edited
    if refusal:
        [error] = errors(at)
        assert refusal in error and "Nada foi gravado" in error
        # The dialog stays open with what was typed, and the browser reads the rows again.
        assert field(at, "text_input", "name").value == (typed or "Teo")
        assert at.session_state[KEY] is None
    else:
        assert not errors(at) and not [b for b in at.button if b.key.startswith("FormSubmitter:")]


@pytest.mark.parametrize("typed", ["1e400", "-1e400", "2e308"])
def test_a_float_typed_past_the_largest_is_refused_not_written_as_an_infinity(
    people, people_page, typed
):
    # PostgreSQL refuses such a text for a double column; the form does not make it an infinity.
    at = open_form(people_page, "UPDATE", people.add(name="Ivo", score=float("inf")))
    field(at, "text_input", "score").input(typed)
    at = submit(at, hold=True)
    assert not at.exception and errors(at)
    assert people.rows()[0]["score"] == float("inf")


# A page opens the form itself, once and then again, without the browser's buttons in between (the
# dialog closed by its cross runs nothing): the second opening shows its own row, or blanks, and
# writes only what was typed in it.
REOPENINGS = [
    ("UPDATE", "UPDATE", ("Bia", "bia@example.com", 40), ("Bia", "bia@example.com", 41)),
    ("VIEW", "UPDATE", ("Bia", "bia@example.com", 40), ("Bia", "bia@example.com", 41)),
    ("UPDATE", "CREATION", ("", "", None), (None, None, 41)),
]


@pytest.mark.parametrize("first_mode, second_mode, shown, written", REOPENINGS)
def test_a_form_opened_again_on_another_row_shows_and_writes_that_row(
    people, people_page, first_mode, second_mode, shown, written
):
    first = people.add(name="Ana", email="ana@example.com", age=30)
    second = people.add(name="Bia", email="bia@example.com", age=40)
    at = open_form(people_page, first_mode, first)
    assert field(at, "text_input", "name").value == "Ana"
    at = open_form(at, second_mode, second if second_mode != "CREATION" else None)
    assert tuple(field(at, kind, label).value for kind, label in FIELDS) == shown
    field(at, "number_input", "age").set_value(41)
    at = submit(at, hold=True)
    assert not at.exception and not errors(at)
    rows = [(row["name"], row["email"], row["age"]) for row in people.rows()]
    assert rows[0] == ("Ana", "ana@example.com", 30)
    assert rows[-1] == written


FIELDS = [("text_input", "name"), ("text_input", "email"), ("number_input", "age")]


# Values a form shows as something that compares unequal, or equal, to themselves: left
# untouched, each is not written over what another tab saved meanwhile.
@pytest.mark.parametrize(
    "column, stored, meanwhile",
    [
        ("score", float("nan"), 1.5),
        ("score", -0.0, 2.5),
        ("score", float("inf"), 3.5),
        ("score", 1e300, 4.5),
        ("label", "", "outro"),
        ("label", "  espaços  ", "outro"),
        ("label", "<b>x</b>\u0301", "outro"),
        ("born", dt.date(1, 1, 1), dt.date(2000, 1, 1)),
        ("seen", dt.datetime(9999, 12, 31, 23, 59, 59, 999999), dt.datetime(2000, 1, 1)),
        ("active", None, True),
    ],
)
def test_an_untouched_odd_value_is_not_written_over_another_tabs_edit(
    people, people_page, column, stored, meanwhile
):
    row_id = people.add(name="Teo", **{column: stored})
    at = open_form(people_page, "UPDATE", row_id)
    assert not at.exception and not errors(at), errors(at)
    with people.connect() as connection:
        connection.execute(
            f"update crud_people set {column} = %s where id = %s", [meanwhile, row_id]
        )
    field(at, "text_input", "name").input("Teodoro")
    at = submit(at, hold=True)
    assert not at.exception and not errors(at), errors(at)
    [row] = people.rows()
    assert (row["name"], row[column]) == ("Teodoro", meanwhile)


# What the database does to the save of a form opened before: a trigger that refuses it or writes
# other columns, a column dropped, renamed or added meanwhile. An edit of the columns still there
# is written as typed, with what the trigger adds; one the table no longer has is refused in
# words and nothing is written.
RAISE = "begin raise exception 'recusado: %', new.name; end"
SET_AGE = "begin new.age := 99; return new; end"
TRIGGER = (
    "create function crud_people_check() returns trigger language plpgsql as $$ {} $$;"
    " create trigger crud_people_check before update on crud_people"
    " for each row execute function crud_people_check()"
)
MEANWHILE_SCHEMA = [
    (TRIGGER.format(RAISE), "name", "recusado", {}),
    (TRIGGER.format(SET_AGE), "name", None, {"name": "Teodoro", "age": 99, "label": "x"}),
    ("alter table crud_people drop column label", "name", None, {"name": "Teodoro", "age": 40}),
    ("alter table crud_people drop column label", "label", "label", {}),
    ("alter table crud_people rename column label to tag", "label", "label", {}),
    ("alter table crud_people add column extra text default 'e'", "name", None, {"extra": "e"}),
]


@pytest.mark.parametrize("change, edited, refusal, written", MEANWHILE_SCHEMA)
def test_a_save_after_the_table_changed_beneath_the_form(
    people, people_page, change, edited, refusal, written
):
    row_id = people.add(name="Teo", age=40, label="x")
    at = open_form(people_page, "UPDATE", row_id)
    before = people.rows()
    try:
        with people.connect() as connection:
            connection.execute(change)
        field(at, "text_input", edited).input("Teodoro")
        at = submit(at, hold=True)
        assert not at.exception
        [row] = people.rows()
        if refusal:
            [error] = errors(at)
            assert refusal in error
            # Nothing written: every value left is as it was (a dropped column is gone).
            assert list(row.values()) == [
                v for k, v in before[0].items() if len(row) == 12 or k != "label"
            ]
            assert field(at, "text_input", edited).value == "Teodoro"
        else:
            assert not errors(at)
            assert {k: row[k] for k in written} == written
    finally:
        with people.connect() as connection:
            connection.execute("drop function if exists crud_people_check() cascade")


def test_forms_of_two_tables_in_one_session_keep_their_own_rows(people, people_page):
    # The same id in two tables, one of a name with markup that ends as the other's baseline key
    # does: each form shows and writes its own table's row.
    other = "crud <b>x</b>:baseline"
    quoted = '"crud <b>x</b>:baseline"'
    row_id = people.add(name="Ana", age=30)
    with people.connect() as connection:
        connection.execute(f"create table {quoted} (like crud_people including all)")
        connection.execute(
            f"insert into {quoted} (id, name, age) values (%s, 'Outra', 50)", [row_id]
        )
    try:
        at = open_form(people_page, "UPDATE", row_id)
        assert field(at, "number_input", "age").value == 30
        at.session_state["table"] = other
        at = open_form(at, "UPDATE", row_id)
        assert not at.exception and not errors(at), (errors(at), at.exception)
        assert field(at, "text_input", "name").value == "Outra"
        assert field(at, "number_input", "age").value == 50
        field(at, "number_input", "age").set_value(51)
        at = submit(at, hold=True)
        assert not at.exception and not errors(at)
        at.session_state["hold"] = False
        at.session_state["table"] = "crud_people"
        at = open_form(at, "UPDATE", row_id)
        assert field(at, "number_input", "age").value == 30
        with people.connect() as connection:
            [theirs] = connection.execute(f"select name, age from {quoted}").fetchall()
        assert theirs == ("Outra", 51)
        assert [(r["name"], r["age"]) for r in people.rows()] == [("Ana", 30)]
    finally:
        with people.connect() as connection:
            connection.execute(f"drop table {quoted}")


def test_a_save_after_the_database_ended_every_connection(people, people_page):
    # The server restarted its sessions while the form was open: the save goes through on a new
    # connection, or says why it did not; it never writes what was not edited.
    row_id = people.add(name="Teo", age=40)
    at = open_form(people_page, "UPDATE", row_id)
    with people.connect() as connection:
        connection.execute(
            "select pg_terminate_backend(pid) from pg_stat_activity"
            " where datname = current_database() and pid <> pg_backend_pid()"
        )
        connection.execute("update crud_people set age = 41 where id = %s", [row_id])
    field(at, "text_input", "name").input("Teodoro")
    at = submit(at, hold=True)
    assert not at.exception
    [row] = people.rows()
    assert not errors(at), errors(at)
    assert (row["name"], row["age"]) == ("Teodoro", 41)
