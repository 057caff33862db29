"""Broken, truncated, random and hostile files for every import: a clear error, nothing run,
nothing half-written. A file's lines are objects; a line imports whole or not at all, and the
lines before a failing one stay imported."""

import json
import random
from pathlib import Path

import pytest
from harness import open_app, texts

from .conftest import raw_html, unchanged

# Code that leaves a file behind if anything ever runs it.
RAN = "hostile-import-ran"
CODE = f"__import__('pathlib').Path({RAN!r}).touch()"
SQL_TEXT = "x'); drop table users; --"


def dashboard(publicid="HX"):
    widget = {"name": "w", "type": "python", "sequence": 1, "indent": 0}
    widget["widgetcode"] = json.dumps({"code": CODE})
    return [{"publicid": publicid, "name": SQL_TEXT, "groupname": "<b>G</b>"}, [widget]]


def task(publicid="HX"):
    return [{"publicid": publicid, "title": SQL_TEXT, "name": "hostil", "command": CODE}]


def trigger(publicid="HX"):
    row = {"publicid": publicid, "connectionname": "postgresql", "tablename": "param"}
    row |= {"triggername": SQL_TEXT, "after_insert": True, "triggercode": CODE}
    return [row]


def report(publicid="HX"):
    source = {"sequence": 1, "name": "q", "connection": "postgresql", "sqlquery": "select 1"}
    return [{"publicid": publicid, "name": SQL_TEXT, "bodyhtml": "<script>x</script>"}, [source]]


# kind: page, uploader label, the kind's table, a line of it, the error of another kind's line
KINDS = {
    "dashboard": (
        "pages/board_console.py",
        "Faça a importação de dashboards.",
        "dashboard",
        dashboard,
        "Json não parece ser de um dashboard",
    ),
    "task": (
        "pages/tasks.py",
        "Faça a importação de tarefas.",
        "tasks",
        task,
        "Json não parece ser de uma task",
    ),
    "trigger": (
        "pages/triggers.py",
        "Faça a importação de triggers.",
        "triggers",
        trigger,
        "Json não parece ser de uma trigger",
    ),
    "report": (
        "pages/reports.py",
        "Faça a importação de relatórios.",
        "report",
        report,
        "Json não parece ser de um relatório",
    ),
}
OTHER = {"dashboard": task, "task": report, "trigger": dashboard, "report": trigger}


def line(value) -> bytes:
    return json.dumps(value).encode()


def with_dependent(make, rows):
    value = make()
    return [value[0], rows]


# case: the file, given the kind's line maker; the start of the error it shows
BROKEN = {
    "empty": (lambda make: b"", "Linha 1 não importada: não é um texto JSON"),
    "random bytes": (
        lambda make: random.Random(12).randbytes(4096),
        "Linha 1 não importada: o texto não está em UTF-8",
    ),
    "truncated": (
        lambda make: line(make())[: len(line(make())) // 2],
        "Linha 1 não importada: não é um texto JSON",
    ),
    "nul byte": (lambda make: line(make()).replace(b"{", b"{\x00", 1), "Linha 1 não importada"),
    "bom and cp1252": (
        lambda make: b"\xef\xbb\xbf" + json.dumps(make(), ensure_ascii=False).encode("cp1252"),
        "Linha 1 não importada",
    ),
    "deep nesting": (lambda make: b"[" * 100_000 + b"]" * 100_000, "Linha 1 não importada"),
    "json object": (lambda make: line(make()[0]), "Linha 1 não importada"),
    "json scalar": (lambda make: b"null", "Linha 1 não importada"),
    "empty list": (lambda make: b"[]", "Linha 1 não importada"),
    "no public id": (
        lambda make: line([{k: v for k, v in make()[0].items() if k != "publicid"}]),
        "Linha 1 não importada: o registro não tem a chave publicid",
    ),
    "a key that is SQL": (
        lambda make: line([{**make()[0], 'name" = 1; drop table users; --': 1}]),
        "Linha 1 não importada: a chave 'name\" = 1; drop table users; --'",
    ),
    "a key that is SQL in a dependent row": (
        lambda make: line(with_dependent(make, [{"sequence); drop table users; --": 1}])),
        "Linha 1 não importada: a chave 'sequence); drop table users; --'",
    ),
    "dependents not a list": (
        lambda make: line(with_dependent(make, "x")),
        "Linha 1 não importada: o segundo elemento não é uma lista de registros",
    ),
    "a dependent row the database refuses": (
        lambda make: line(with_dependent(make, [{"sequence": 1}, {"sequence": "muitos"}])),
        "Linha 1 não importada",
    ),
    "a text past the limit": (
        lambda make: line(make("X" * 2_000_001)),
        "Linha 1 não importada: o campo 'publicid' de ",
    ),
    "a text past the limit in a dependent row": (
        lambda make: line(with_dependent(make, [{"name": "X" * 2_000_001, "sequence": 1}])),
        "Linha 1 não importada: o campo 'name' de ",
    ),
    "a value the database refuses": (
        lambda make: line([{**make()[0], BOOLEAN[make]: "talvez"}]),
        "Linha 1 não importada",
    ),
}
# a trigger line with a key that is no column of triggers is taken for another kind's line
OWN_ERRORS = {("trigger", "a key that is SQL"): "Json não parece ser de uma trigger"}
BOOLEAN = {
    dashboard: "public",
    task: "active",
    trigger: "before_delete",
    report: "usedefaultheader",
}
# tasks and triggers are lines of one row: dependent rows do not apply to them
CASES = [
    (kind, case)
    for kind in KINDS
    for case in BROKEN
    if not (kind in ("task", "trigger") and "dependent" in case)
]


@pytest.fixture
def importing(world, grid):
    ran = Path.cwd() / RAN
    ran.unlink(missing_ok=True)

    def upload(kind, content: bytes):
        page, label, *_ = KINDS[kind]
        if kind == "trigger":  # the page offers the import beside a selected trigger only
            row = {"connectionname": "postgresql", "tablename": "users", "triggername": "t"}
            grid.chosen["Conn"] = [world.insert("triggers", **row)]
        at = open_app(page, world.people["superadmin"])
        [field] = [f for f in at.file_uploader if f.label == label]
        before = world.tables()
        field.set_value(("hostil.json", content, "application/json"))
        return at.run(), before

    yield upload
    assert not ran.exists(), "an import ran the code it carried"


def errors(at):
    return texts(at.error)


@pytest.mark.parametrize("kind, case", CASES)
def test_a_broken_file_is_refused_whole(world, importing, kind, case):
    make_file, error = BROKEN[case]
    error = OWN_ERRORS.get((kind, case), error)
    at, before = importing(kind, make_file(KINDS[kind][3]))
    assert not at.exception, [e.value for e in at.exception]
    [shown] = errors(at)
    assert shown.startswith(error), shown
    unchanged(world, before)


@pytest.mark.parametrize("kind", KINDS)
def test_another_kinds_file_is_refused(world, importing, kind):
    at, before = importing(kind, line(OTHER[kind]()))
    assert not at.exception
    assert errors(at) == [KINDS[kind][4]]
    unchanged(world, before)


@pytest.mark.parametrize("kind", KINDS)
def test_the_lines_before_a_broken_one_stay_and_keep_their_text(world, importing, kind):
    page, label, table, make, _ = KINDS[kind]
    good, broken = line(make("HX1")), line(make("HX2"))
    at, _ = importing(kind, good + b"\n" + broken[: len(broken) // 2] + b"\n" + line(make("HX3")))
    assert not at.exception
    [shown] = errors(at)
    assert shown.startswith("Linha 2 não importada: não é um texto JSON")
    [row] = world.rows(f"select * from {table} where publicid is not null")
    assert row["publicid"] == "HX1"
    assert SQL_TEXT in row.values()  # the quote and the SQL kept as plain text
    assert world.value("select count(*) from users") == 4
    # what the page shows of the imported rows is text: no markup drawn from them
    for markup in raw_html(at):
        assert "<script>x" not in markup and "<b>G</b>" not in markup and SQL_TEXT not in markup


def sealed(value, key=None) -> bytes:
    """A package file: the manifest's JSON text sealed with this installation's package key (or
    another key)."""
    from utils.library.crypt import encrypt_string

    text = value if isinstance(value, str) else json.dumps(value)
    return encrypt_string(text, key).encode("ascii")


def manifest(**package):
    return {
        "Qorva": {"package": "P", "version": "1", "date": "2026-01-02", "objects": "[]", **package}
    }


def changed_byte(token: bytes) -> bytes:
    middle = len(token) // 2
    return (
        token[:middle]
        + (b"B" if token[middle : middle + 1] == b"A" else b"A")
        + token[middle + 1 :]
    )


# case: the package file; every one is refused before anything is stored
NOT_PACKAGES = {
    "empty": lambda: b"",
    "random bytes": lambda: random.Random(5).randbytes(4096),
    "truncated": lambda: sealed(manifest())[:-20],
    "one byte changed": lambda: changed_byte(sealed(manifest())),
    "the manifest unsealed": lambda: json.dumps(manifest()).encode(),
    "sealed with another key": lambda: sealed(manifest(), "outra chave"),
    "sealed text that is not JSON": lambda: sealed("print('oi')"),
    "sealed JSON that is not a manifest": lambda: sealed([1, 2, 3]),
    "a manifest without objects": lambda: sealed({"Qorva": {"package": "P", "version": "1"}}),
    "not ASCII": lambda: "pacote é".encode(),
}


@pytest.fixture
def package_upload(world, grid):
    def upload(content: bytes):
        at = open_app("pages/packages.py", world.people["superadmin"])
        at.button(key="btnImportPkg").click().run()
        [field] = at.file_uploader
        before = world.tables()
        field.set_value(("hostil.qorva", content, "application/octet-stream"))
        return at.run(), before

    return upload


@pytest.mark.parametrize("case", NOT_PACKAGES)
def test_a_file_that_is_not_a_package_is_refused(world, package_upload, case):
    at, before = package_upload(NOT_PACKAGES[case]())
    assert not at.exception, [e.value for e in at.exception]
    assert errors(at) == ["Arquivo não é um pacote de sistema do Qorva"]
    assert not [b for b in at.button if b.key == "brn_confirm_import"]
    unchanged(world, before)


def test_a_package_name_past_the_limit_is_refused(world, package_upload):
    at, before = package_upload(sealed(manifest(package="P" * 2_000_001)))
    assert not at.exception, [e.value for e in at.exception]
    [shown] = errors(at)
    assert shown.startswith("Arquivo não é um pacote de sistema do Qorva: o campo 'package'")
    assert not [b for b in at.button if b.key == "brn_confirm_import"]
    unchanged(world, before)


def test_a_package_named_with_markup_is_shown_as_text_and_stored_as_sent(world, package_upload):
    content = sealed(manifest(package=f"<b>{SQL_TEXT}</b>", version="<script>x</script>"))
    at, before = package_upload(content)
    assert not at.exception and errors(at) == []
    assert [t.value for t in at.text][:2] == [
        f"Package name: <b>{SQL_TEXT}</b>",
        "Package version: <script>x</script>",
    ]
    for markup in raw_html(at):
        assert SQL_TEXT not in markup and "<script>x" not in markup
    unchanged(world, before)
    at.button(key="brn_confirm_import").click().run()
    assert not at.exception
    [row] = world.rows("select name, version, binaryfile from packagesimport")
    assert (row["name"], row["version"]) == (f"<b>{SQL_TEXT}</b>", "<script>x</script>")
    assert bytes(row["binaryfile"]) == content


def stored_package(world, objects) -> None:
    """A package file as the import dialog stores it, its entries as the package lists them."""
    content = sealed(manifest(objects=json.dumps(objects)))
    world.insert("packagesimport", filename="p.qorva", name="P", version="1", binaryfile=content)


def apply_stored(world, grid):
    [imported] = world.rows("select id from packagesimport")
    grid.chosen["Dt Apply"] = [imported["id"]]
    at = open_app("pages/packages.py", world.people["superadmin"])
    at.button(key="btnapplypkg").click().run()
    before = world.tables()
    applying = [b for b in at.button if b.label == ":material/save: Apply"]
    if applying:
        applying[0].click().run()
    return at, before


REPORT = {"id": 9, "publicid": "R1", "name": SQL_TEXT, "bodyhtml": "<p>x</p>"}
TASK = {"id": 3, "publicid": "T1", "name": "t", "title": SQL_TEXT, "command": CODE}


def entry(type, sequence, **carried):
    return {"object": {"id": sequence, "type": type, "sequence": sequence}, **carried}


# case: the entries of the package, the error, the tables the package leaves written
BROKEN_PACKAGES = {
    "entries that are not a list": (
        {"a": 1},
        "Arquivo não é um pacote de sistema do Qorva:",
        set(),
    ),
    "a report whose second data source the database refuses": (
        [
            entry("Task", 1, task=TASK),
            entry(
                "Report",
                2,
                rpt=REPORT,
                rptds={"rpt_ds": [{"id": 1, "sequence": 1}, {"id": 2, "sequence": "muitos"}]},
            ),
        ],
        "invalid input syntax for type integer",
        {"tasks"},
    ),
    "a report row without its id": (
        [entry("Report", 1, rpt={"publicid": "R1"}, rptds={"rpt_ds": []})],
        "não tem a chave id",
        set(),
    ),
    "a report row with a key that is SQL": (
        [
            entry(
                "Report",
                1,
                rpt={**REPORT, "name) values ('x'); drop table users; --": 1},
                rptds={"rpt_ds": []},
            )
        ],
        "name) values ('x'); drop table users; --",
        set(),
    ),
    # The limit of the imports holds for the rows a package carries too.
    "a report row with a text past the limit": (
        [
            entry("Task", 1, task=TASK),
            entry("Report", 2, rpt={**REPORT, "bodyhtml": "é" * 2_000_001}, rptds={"rpt_ds": []}),
        ],
        "o campo 'bodyhtml' de report tem 2000001 caracteres",
        {"tasks"},
    ),
    "a report data source with a text past the limit": (
        [
            entry(
                "Report",
                1,
                rpt=REPORT,
                rptds={"rpt_ds": [{"id": 1, "sequence": 1, "name": "X" * 2_000_001}]},
            )
        ],
        "o campo 'name' de report_datasource tem 2000001 caracteres",
        set(),
    ),
}


@pytest.mark.parametrize("case", BROKEN_PACKAGES)
def test_a_broken_package_applies_no_entry_by_halves(world, grid, case):
    objects, error, written = BROKEN_PACKAGES[case]
    stored_package(world, objects)
    at, before = apply_stored(world, grid)
    assert not at.exception, [e.value for e in at.exception]
    [shown] = errors(at)
    assert error in shown, shown
    after = world.tables()
    assert {t for t in after if after[t] != before[t]} == written
    assert world.value("select count(*) from report") == 0
    assert world.value("select dtapply from packagesimport") is None
    assert world.value("select count(*) from users") == 4
    if written:
        [task] = world.rows("select title, command from tasks")
        assert task == {"title": SQL_TEXT, "command": CODE}  # as sent, and not run
