"""The object list of a package and its object dialog, in AppTest."""

from .conftest import Upload, open_page, texts

NO_FILE = "Escolha o arquivo do objeto: nenhum arquivo foi enviado."


def buttons(at, label):
    return [b for b in at.button if b.label == label]


def listed(at):
    return at.session_state["_df_utils.library.crud_packages_objects"]


def test_a_new_object_refers_to_a_dashboard_by_group_and_name(a, grid, files):
    package = a.insert("packages", name="P", version="1")
    dash = a.insert("dashboard", groupname="Sales", name="Overview")
    a.insert("dashboard", groupname="A", name="Z")
    grid.chosen = {"packages": [package]}
    at = open_page(a)
    buttons(at, ":material/add:")[-1].click().run()
    assert not at.exception
    assert at.number_input(key=f"sequence_{package}_0_CREATION").value is None
    assert at.selectbox(key=f"type_{package}_0_CREATION").value is None
    at.number_input(key=f"sequence_{package}_0_CREATION").set_value(3).run()
    at.selectbox(key=f"type_{package}_0_CREATION").select("Dash").run()
    choice = at.selectbox(key=f"table_id_{package}_0_CREATION")
    assert choice.options == ["A-Z", "Sales-Overview"]
    choice.select(dash).run()
    buttons(at, ":material/save:")[-1].click().run()
    assert not at.exception
    rows = a.rows("select packges_id, type, sequence, table_id, binaryfile from packages_objects")
    assert rows == [
        {"packges_id": package, "type": "Dash", "sequence": 3, "table_id": dash, "binaryfile": None}
    ]
    assert list(listed(at)["Table Reference"]) == ["Sales-Overview"]


def test_a_reference_to_a_definition_that_is_gone_is_shown_so_and_kept(a, grid, files):
    package = a.insert("packages", name="P", version="1")
    gone = a.insert("dashboard", groupname="Sales", name="Old")
    a.insert("dashboard", groupname="A", name="Z")
    object = a.insert(
        "packages_objects", packges_id=package, type="Dash", sequence=1, table_id=gone
    )
    a.run("delete from dashboard where id = %s", (gone,))
    grid.chosen = {"packages": [package], "packages_objects": [object]}
    at = open_page(a)
    buttons(at, ":material/edit:")[-1].click().run()
    assert not at.exception
    assert texts(at.error) == ["Erro ao carregar as opções. Exclua e inclua novamente."]
    assert not [s for s in at.selectbox if s.key == f"table_id_{package}_{object}_UPDATE"]
    at.number_input(key=f"sequence_{package}_{object}_UPDATE").set_value(2).run()
    buttons(at, ":material/save:")[-1].click().run()
    assert not at.exception
    assert a.rows("select sequence, table_id from packages_objects") == [
        {"sequence": 2, "table_id": gone}
    ]


def test_a_file_object_needs_a_file_and_an_update_keeps_the_stored_one(a, grid, files):
    package = a.insert("packages", name="P", version="1")
    grid.chosen = {"packages": [package]}
    at = open_page(a)
    buttons(at, ":material/add:")[-1].click().run()
    at.selectbox(key=f"type_{package}_0_CREATION").select("File").run()
    at.text_input(key=f"destinationdirectory_{package}_0_CREATION").input("out/a.txt").run()
    buttons(at, ":material/save:")[-1].click().run()
    assert texts(at.error) == [NO_FILE]
    assert a.value("select count(*) from packages_objects") == 0

    files.upload = Upload("a.txt", b"abc")
    buttons(at, ":material/save:")[-1].click().run()
    assert not at.exception
    object = a.value("select id from packages_objects")
    assert bytes(a.value("select binaryfile from packages_objects")) == b"abc"

    files.upload = None
    grid.chosen = {"packages": [package], "packages_objects": [object]}
    at = open_page(a)
    buttons(at, ":material/edit:")[-1].click().run()
    assert at.text_input(key=f"destinationdirectory_{package}_{object}_UPDATE").value == "out/a.txt"
    at.text_input(key=f"destinationdirectory_{package}_{object}_UPDATE").input("out/b.txt").run()
    buttons(at, ":material/save:")[-1].click().run()
    assert not at.exception and texts(at.error) == []
    row = a.rows("select destinationdirectory, binaryfile from packages_objects")[0]
    assert (row["destinationdirectory"], bytes(row["binaryfile"])) == ("out/b.txt", b"abc")

    at = open_page(a)
    buttons(at, ":material/delete:")[-1].click().run()
    buttons(at, ":material/delete:")[-1].click().run()
    assert a.value("select count(*) from packages_objects") == 0


def test_labels_mark_drafts_and_escape_names(a, grid, files):
    package = a.insert("packages", name="P", version="1")
    plain = a.insert("tasks", name="<b>soma</b>", title="Soma")
    drafted = a.insert("tasks", name="<img src=x>", title="Img", tmpcommand="x")
    for n, task in enumerate((plain, drafted), 1):
        a.insert("packages_objects", packges_id=package, type="Task", sequence=n, table_id=task)
    a.insert(
        "packages_objects", packges_id=package, type="SQL", sequence=3, textofscript="select 1"
    )
    grid.chosen = {"packages": [package]}
    at = open_page(a)
    labels = list(listed(at).sort_values("sequence")["Table Reference"])
    assert labels[0] == "<b>soma</b>"
    assert labels[1].startswith("!<div style=") and labels[1].endswith(
        "&nbsp;&lt;img src=x&gt;</div>"
    )
    assert labels[2] is None


def test_the_exported_file_carries_rows_as_json(a, grid, files):
    from utils.library.crypt import decrypt_string

    package = a.insert("packages", name="Pacote é", version=None)
    report = a.insert("report", title="R", publicid="r1")
    a.insert("report_datasource", reportid=report, sequence=1, name="q1")
    a.insert("packages_objects", packges_id=package, type="Report", sequence=2, table_id=report)
    a.insert("packages_objects", packges_id=package, type="File", sequence=1, binaryfile=b"abc")
    grid.chosen = {"packages": [package]}
    at = open_page(a)
    next(
        b for b in at.sidebar.button if b.label == ":material/package_2: Create package"
    ).click().run()
    name, data = files.downloads[-1]
    assert name == "qorvapkg_Pacote é.qorva"
    text = decrypt_string(data)
    assert "\\u00e9" in text and text.isascii()
    import json

    manifest = json.loads(text)["Qorva"]
    assert (manifest["package"], manifest["version"]) == ("Pacote é", None)
    first, second = json.loads(manifest["objects"])
    assert first["object"]["binaryfile"] == "\\x616263"
    assert first["rptds"] == {"rpt_ds": None} and first["rpt"] is None
    assert second["rpt"]["publicid"] == "r1"
    assert [row["name"] for row in second["rptds"]["rpt_ds"]] == ["q1"]


def test_a_reference_chosen_under_another_type_is_not_taken_for_gone(a, grid, files):
    package = a.insert("packages", name="P", version="1")
    report = a.insert("report", title="Vendas")
    dash = next(
        d for d in (a.insert("dashboard", groupname="G", name=n) for n in "xy") if d != report
    )
    grid.chosen = {"packages": [package]}
    at = open_page(a)
    buttons(at, ":material/add:")[-1].click().run()
    at.number_input(key=f"sequence_{package}_0_CREATION").set_value(1).run()
    at.selectbox(key=f"type_{package}_0_CREATION").select("Dash").run()
    at.selectbox(key=f"table_id_{package}_0_CREATION").select(dash).run()
    # Changed mind: a report. The report list is offered, not the error of a reference gone.
    at.selectbox(key=f"type_{package}_0_CREATION").select("Report").run()
    assert not at.exception and not at.error
    at.selectbox(key=f"table_id_{package}_0_CREATION").select(report).run()
    buttons(at, ":material/save:")[-1].click().run()
    assert a.rows("select type, table_id from packages_objects") == [
        {"type": "Report", "table_id": report}
    ]
