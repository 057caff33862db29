"""Packages made on installation A and applied on B, which shares A's keys: every object type,
a second version over the first, refused files, and an apply that stops at a failing object."""

import json

import pytest

from .conftest import Upload, button, open_page, texts

NOT_A_PACKAGE = "Arquivo não é um pacote de sistema do Qorva"


def enciphered(text):
    from utils.library.crypt import code_key, encrypt_string, string_to_32_bytes

    return "{CRYPT2}|\n" + encrypt_string(text, string_to_32_bytes(code_key()))


def sealed_file(site, grid, files, package):
    grid.chosen = {"packages": [package]}
    at = open_page(site)
    assert not at.exception
    next(
        b for b in at.sidebar.button if b.label == ":material/package_2: Create package"
    ).click().run()
    assert not at.exception
    return files.downloads[-1]


def seal(entries, key=None, **package):
    """A package file written by hand: its entries, sealed under the package key (or `key`)."""
    from utils.library.crypt import encrypt_string

    contents = {"package": "Manual", "version": "1", "date": "2026-01-02 03:04:05"}
    contents.update(package)
    contents["objects"] = json.dumps(entries)
    return encrypt_string(json.dumps({"Qorva": contents}), key)


def entry(type, sequence=1, **rows):
    record = {
        "object": {
            "id": sequence,
            "type": type,
            "sequence": sequence,
            "table_id": None,
            "textofscript": None,
            "connectionname": None,
            "destinationdirectory": None,
            "binaryfile": None,
        }
    }
    record.update({k: None for k in ("rpt", "task", "trigger", "dash", "dynamictypes")})
    record["rptds"] = {"rpt_ds": None}
    record["dyntypes_fields"] = {"dyn_fields": None}
    for key, value in rows.items():
        if key in record["object"]:
            record["object"][key] = value
        else:
            record[key] = value
    return record


def upload(site, files, data, name="pacote.qorva"):
    files.upload = Upload(name, data.encode() if isinstance(data, str) else data)
    at = open_page(site)
    button(at, key="btnImportPkg").click().run()
    return at


def store(site, files, data, name="pacote.qorva"):
    at = upload(site, files, data, name)
    assert not at.exception
    button(at, key="brn_confirm_import").click().run()
    assert not at.exception
    return site.value("select max(id) from packagesimport")


def apply(site, grid, stored):
    grid.chosen = {"packagesimport": [stored]}
    at = open_page(site)
    button(at, key="btnapplypkg").click().run()
    assert not at.exception
    button(at, label=":material/save: Apply").click().run()
    return at


@pytest.fixture
def made_table(b):
    yield "pkg_made"
    b.rows("drop table if exists pkg_made")


def definitions(a, target):
    """One of every kind of object in package "Vendas" of A."""
    dash = a.insert(
        "dashboard", groupname="G", name="Painel", publicid="d1", dashboardcode="codigo"
    )
    report = a.insert("report", title="Relatório", publicid="r1", bodyhtml="<p>x</p>")
    for n in (1, 2):
        a.insert(
            "report_datasource", reportid=report, sequence=n, name=f"q{n}", sqlquery="select 1"
        )
    task = a.insert(
        "tasks", name="soma", title="Soma", publicid="t1", command=enciphered("return 1")
    )
    trigger = a.insert(
        "triggers",
        connectionname="postgresql",
        tablename="itens",
        triggername="audit",
        publicid="g1",
        triggercode=enciphered("pass"),
    )
    kind = a.insert("dynamictypes", name="clientes", title="Clientes", publicid="y1")
    a.insert("dynamictypes_fields", dynamictypes_id=kind, sequence=1, name="nome", type="str")
    package = a.insert("packages", name="Vendas", version="1.0")
    script = (
        "create table pkg_made (id int, note text); insert into pkg_made values (1, 'a:b 10%');\n"
        "do $$ begin perform 1; end $$;"
    )
    objects = [
        dict(type="SQL", textofscript=script, connectionname=None),
        dict(type="Dash", table_id=dash),
        dict(type="Report", table_id=report),
        dict(type="Task", table_id=task),
        dict(
            type="Python",
            textofscript="Db(\"insert into param (key, value) values ('pkg_py', 'ok') on conflict do nothing\")"
            ".execute(result=False)\nmine = 1",
        ),
        dict(type="Python", textofscript="assert 'mine' not in dir()"),
        dict(type="File", binaryfile=b"abc", destinationdirectory=str(target)),
        dict(type="Dynamic Type", table_id=kind),
        dict(type="Trigger", table_id=trigger),
    ]
    for n, columns in enumerate(objects, 1):
        a.insert("packages_objects", packges_id=package, sequence=n, **columns)
    return package


def test_every_object_type_travels_and_a_second_version_updates_in_place(
    a, b, on, grid, files, tmp_path, made_table
):
    target = tmp_path / "data.bin"
    package = definitions(a, target)
    name, data = sealed_file(a, grid, files, package)
    assert name == "qorvapkg_Vendas.qorva"
    with on(b):
        stored = store(b, files, data, name)
        row = b.rows("select name, version, filename, binaryfile, dtapply from packagesimport")[0]
        assert (row["name"], row["version"], row["filename"]) == ("Vendas", "1.0", name)
        assert bytes(row["binaryfile"]) == data.encode() and row["dtapply"] is None
        at = apply(b, grid, stored)
        assert not at.exception and not at.error
        assert texts(at.info) == ["Finished..."]
        assert texts(at.subheader)[:4] == [
            "Applying file #1 type SQL",
            "Applying file #2 type Dash Painel",
            "Applying file #3 type Report Relatório",
            "Applying file #4 type Task soma",
        ]
        assert texts(at.subheader)[-1] == "Applying file #9 type Trigger postgresql - itens - audit"
        assert b.value("select dtapply is not null from packagesimport where id = %s", (stored,))
        assert b.rows("select * from pkg_made") == [{"id": 1, "note": "a:b 10%"}]
        assert b.value("select value from param where key = 'pkg_py'") == "ok"
        assert target.read_bytes() == b"abc"
        dash = b.rows("select id, name, dashboardcode from dashboard where publicid = 'd1'")
        assert [(d["name"], d["dashboardcode"]) for d in dash] == [("Painel", "codigo")]
        report = b.value("select id from report where publicid = 'r1'")
        assert b.rows(
            "select name from report_datasource where reportid = %s order by sequence", (report,)
        ) == [{"name": "q1"}, {"name": "q2"}]
        from utils.library.tasks import plain_code

        task = b.rows("select id, command from tasks where publicid = 't1'")[0]
        assert plain_code(task["command"]) == "return 1"
        assert b.value("select count(*) from triggers where publicid = 'g1'") == 1
        kind = b.value("select id from dynamictypes where publicid = 'y1'")
        assert (
            b.value("select count(*) from dynamictypes_fields where dynamictypes_id = %s", (kind,))
            == 1
        )

        # B's own additions: a schedule of the task, a widget of the dashboard.
        b.insert("tasks_schedule", tasks_id=task["id"], minute="5")
        b.insert("dashboard_widget", dashboard_id=dash[0]["id"], name="w")
        b.rows("drop table pkg_made")

    a.rows("update tasks set title = 'Soma 2' where publicid = 't1'")
    a.rows("update packages set version = '2.0' where id = %s", (package,))
    _, second = sealed_file(a, grid, files, package)
    with on(b):
        at = apply(b, grid, store(b, files, second))
        assert not at.exception and texts(at.error) == []
        assert texts(at.info) == ["Finished..."]
        assert b.rows("select id, title from tasks where publicid = 't1'") == [
            {"id": task["id"], "title": "Soma 2"}
        ]
        assert (
            b.value("select count(*) from tasks_schedule where tasks_id = %s", (task["id"],)) == 1
        )
        assert b.value("select count(*) from dashboard_widget") == 0
        assert b.value("select count(*) from report") == 1
        assert b.value("select count(*) from report_datasource") == 2
    b.rows("delete from param where key = 'pkg_py'")


def test_a_changed_byte_or_another_key_is_refused_and_nothing_stored(a, b, on, grid, files):
    package = a.insert("packages", name="Vendas", version="1.0")
    _, data = sealed_file(a, grid, files, package)
    changed = bytearray(data.encode())
    changed[40] = ord("A") if changed[40] != ord("A") else ord("B")
    with on(b):
        foreign = seal([], key="a key of another installation")
        for file in (bytes(changed), foreign, b"not a package", seal([])[:-4]):
            at = upload(b, files, file)
            assert not at.exception
            assert texts(at.error) == [NOT_A_PACKAGE]
            assert texts(at.text) == []
            assert all(x.key != "brn_confirm_import" for x in at.button)
        assert b.value("select count(*) from packagesimport") == 0


def test_a_failing_third_object_leaves_the_first_two_and_no_apply_time(b, on, grid, files):
    with on(b):
        entries = [
            entry("SQL", 1, textofscript="insert into param (key, value) values ('f1', 'x')"),
            entry("Task", 2, task={"id": 99, "publicid": "t9", "name": "nove", "title": "Nove"}),
            entry("SQL", 3, textofscript="select * from no_such_table"),
            entry("SQL", 4, textofscript="insert into param (key, value) values ('f4', 'x')"),
        ]
        stored = store(b, files, seal(entries))
        at = apply(b, grid, stored)
        assert not at.exception
        assert len(at.subheader) == 3 and "no_such_table" in texts(at.error)[0]
        assert texts(at.info) == []
        assert b.value("select count(*) from param where key = 'f1'") == 1
        assert b.rows("select name from tasks") == [{"name": "nove"}]
        assert b.value("select count(*) from param where key = 'f4'") == 0
        assert b.value("select dtapply from packagesimport where id = %s", (stored,)) is None
    b.rows("delete from param where key in ('f1', 'f4')")


@pytest.mark.parametrize(
    "bad, error",
    [
        ({"name": "q2", "nocolumn": 1}, "nocolumn"),
        ({"name": 'q2", "x', 'evil"; drop table report; --': 1}, "drop table"),
        ({"name": "q2"}, "id"),  # a child row without its id
    ],
)
def test_a_failing_report_keeps_its_local_data_sources(b, on, grid, files, bad, error):
    with on(b):
        local = b.insert("report", title="Local", publicid="r1")
        b.insert("report_datasource", reportid=local, sequence=1, name="antiga")
        children = [{"id": 1, "reportid": 5, "name": "q1", "sequence": 1}, {"id": 2, **bad}]
        children[1].setdefault("reportid", 5)
        if bad == {"name": "q2"}:
            children[1].pop("id")
        packaged = entry(
            "Report",
            1,
            rpt={"id": 5, "publicid": "r1", "title": "Novo"},
            rptds={"rpt_ds": children},
        )
        at = apply(b, grid, store(b, files, seal([packaged])))
        assert not at.exception
        assert error in texts(at.error)[0]
        assert b.rows("select title from report") == [{"title": "Local"}]
        assert b.rows("select name from report_datasource") == [{"name": "antiga"}]


def test_public_ids_and_connections(b, on, grid, files, installation):
    with on(b):
        unrelated = b.insert("tasks", name="local", title="Local", publicid="  ")
        entries = [
            entry("Task", 1, task={"id": unrelated, "publicid": "", "name": "blank", "title": "B"}),
            entry(
                "SQL",
                2,
                textofscript="insert into param (key, value) values ('c2', 'x')",
                connectionname="",
            ),
            entry("SQL", 3, textofscript="select 1", connectionname="nenhuma"),
        ]
        at = apply(b, grid, store(b, files, seal(entries)))
        assert texts(at.error) == ["Conexão de nome nenhuma não configurada"]
        assert b.rows("select name from tasks order by id") == [
            {"name": "local"},
            {"name": "blank"},
        ]
        assert b.value("select count(*) from param where key = 'c2'") == 1
    b.rows("delete from param where key = 'c2'")


def test_an_entry_without_its_row_stops_at_that_entry(b, on, grid, files, tmp_path):
    target = tmp_path / "kept.txt"
    target.write_bytes(b"old")
    with on(b):
        entries = [
            entry("File", 1, binaryfile="\\x6E6577", destinationdirectory=str(target)),
            entry("Report", 2),
            entry("File", 3, binaryfile="\\x", destinationdirectory=str(target)),
        ]
        at = apply(b, grid, store(b, files, seal(entries)))
        assert not at.exception
        assert texts(at.subheader) == [
            "Applying file #1 type File",
            "Applying file #2 type Report",
        ]
        assert len(at.error) == 1
        assert target.read_bytes() == b"new"


@pytest.mark.parametrize("publicid", ["12", 12])
def test_a_dashboard_public_id_of_digits_is_refused(b, on, grid, files, publicid):
    with on(b):
        dash = {"id": 7, "publicid": publicid, "groupname": "G", "name": "P"}
        packaged = entry("Dash", 1, dash=dash)
        at = apply(b, grid, store(b, files, seal([packaged])))
        assert not at.exception
        [shown] = texts(at.error)
        assert "O Public ID de um dashboard não pode ter só dígitos" in shown
        assert b.value("select count(*) from dashboard") == 0
