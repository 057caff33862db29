"""The task page in AppTest: who enters, the search in code, the code editor of the remembered
task, and the blocked windows section. Selections in the grid are the browser journey's."""

import json

import harness
import pytest
from harness import enciphered, plain, texts
from harness import signed_user as session_user

from .conftest import BROWSER_KEY, open_page

REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


def listed(at):
    return sorted(at.session_state[BROWSER_KEY]["id"])


@pytest.mark.parametrize("kind", ["user", "developer", "admin", "superadmin"])
def test_only_staff_enter(tasks, kind):
    at = open_page(session_user(tasks.installation, type=kind))
    assert not at.exception
    assert at.session_state["current_dash"] == "Tasks"
    if kind == "user":
        assert texts(at.warning) == [REFUSAL]
        assert texts(at.header) == [] and len(at.tabs) == 0
    else:
        assert texts(at.header) == ["Cadastro de tarefas"]
        assert [tab.label for tab in at.tabs] == [
            "Principal",
            "Scheduler",
            "Permissões de acesso API",
        ]


def test_the_search_finds_the_current_code_as_typed(tasks):
    backup = tasks.create("backup", enciphered("salvar_Backup()"))
    draft = tasks.create("limpar", enciphered("antigo()"), tmpcommand=enciphered("novo_backup()"))
    empty = tasks.create("vazia", None)
    broken = tasks.create("estranha", "{CRYPT2}|\nquebrado")
    at = open_page(session_user(tasks.installation))
    everything = sorted([backup, draft, empty, broken])
    assert listed(at) == everything
    for text, found in [
        ("Backup", [backup]),
        ("backup", [draft]),  # case counts; the draft, not the committed code
        ("antigo", []),
        ("nada", []),
        ("", everything),
    ]:
        at = at.text_input[0].input(text).run()
        assert not at.exception
        assert listed(at) == found, text


@pytest.mark.parametrize("stored, height", [(None, 450), ("500", 250), ("300", 450), ("320", 450)])
def test_a_grid_too_low_for_a_row_takes_the_default_height(tasks, stored, height):
    user = session_user(tasks.installation)
    if stored:
        tasks.put_params(**{f"sys_editor_grid_height_{user['id']}": stored})
    tasks.create("um", "return 1")
    at = open_page(user)
    assert not at.exception
    assert grid_heights(at) == [height]


def grid_heights(at):
    return harness.grid_heights(at, BROWSER_KEY)


def edit_code(at):
    [button] = [b for b in at.button if b.key == "btn_edit"]
    return button.click().run()


def test_the_editor_of_the_remembered_task_saves_a_draft(tasks):
    author = session_user(tasks.installation)
    other = session_user(tasks.installation, login="bia@x.com", fullname="Bia")
    task = tasks.create(
        "calc<b>",
        None,
        title="Cálculo <i>mensal</i> *x*",
        parameters="a=1",
        users_editing_id=other["id"],
    )
    at = open_page(author, idtask=task)  # the selection was cleared: the task is still remembered
    at = edit_code(at)
    assert not at.exception
    heading = [m.value for m in at.markdown if m.value.startswith("**")]
    assert heading == ["**Cálculo &lt;i&gt;mensal&lt;/i&gt; *x* - calc&lt;b&gt;**"]
    assert at.text_input(key=f"parameters_{task}").value == "a=1"
    at.text_input(key=f"parameters_{task}").input("a=2")
    [save] = [b for b in at.button if b.label == ":material/save: Save (Ctrl+S)"]
    at = save.click().run()
    assert not at.exception
    row = tasks.task(task)
    assert row["tmpcommand"].startswith("{CRYPT2}|\n") and plain(row["tmpcommand"]) == ""
    assert (row["tmpparameters"], row["users_editing_id"], row["command"]) == (
        "a=2",
        author["id"],
        None,
    )

    proc_name = open_page(author).session_state[BROWSER_KEY]["Proc Name"]
    assert list(proc_name) == ["!<font color=red><b>calc&lt;b&gt;</b></font>"]

    # Another user's draft is orange, the author's own red.
    at = edit_code(open_page(other, idtask=task))
    assert [m.value for m in at.markdown if m.value.startswith("**")] == [
        "**Cálculo &lt;i&gt;mensal&lt;/i&gt; *x* - <font color=orange><b>calc&lt;b&gt;</b></font>**"
    ]
    at = edit_code(open_page(author, idtask=task))
    assert (
        "<font color=red><b>calc&lt;b&gt;</b></font>"
        in [m.value for m in at.markdown if m.value.startswith("**")][0]
    )


@pytest.mark.parametrize("stored, editor", [(None, 100), ("600", 400), ("150", 100), ("-5", 100)])
def test_the_code_editor_keeps_a_height_one_can_type_in(tasks, stored, editor):
    user = session_user(tasks.installation)
    if stored:
        tasks.put_params(**{f"sys_editor_grid_height_{user['id']}": stored})
    task = tasks.create("um", "return 1")
    at = edit_code(open_page(user, idtask=task))
    assert not at.exception
    assert harness.component_heights(at, f"comandotask_{task}") == [editor]


def test_a_deleted_remembered_task_offers_no_editor(tasks):
    task = tasks.create("um", "return 1")
    tasks.run("delete from tasks where id = %s", task)
    at = open_page(session_user(tasks.installation), idtask=task)
    assert not at.exception
    assert [b for b in at.button if b.key == "btn_edit"] == []
    assert [b for b in at.sidebar.button if b.label == ":material/timeline:"] == []


# -- blocked windows


def blocked_file(tasks):
    return tasks.installation.home / "blocked_windows.json"


def save_windows(at):
    [button] = [b for b in at.button if b.label == "Salvar em disco"]
    return button.click().run()


def test_without_a_file_a_save_writes_seven_empty_days(tasks):
    at = open_page(session_user(tasks.installation))
    assert texts(at.warning) == []
    at = save_windows(at)
    assert texts(at.success) == ["Salvo em: blocked_windows.json"]
    text = blocked_file(tasks).read_text(encoding="utf-8")
    assert json.loads(text) == {str(day): [] for day in range(7)}
    assert text.startswith('{\n  "0": [],\n  "1": []') and not text.endswith("\n")


def test_a_file_is_cleaned_and_its_other_members_carried_through(tasks):
    blocked_file(tasks).write_text(
        json.dumps(
            {
                "0": [{"start": " 08:00 ", "end": "09:00", "extra": 1}, "texto"],
                "nota": "manutenção às sextas",
                "3": 7,
            },
            ensure_ascii=False,
        ),
        encoding="utf-8",
    )
    at = save_windows(open_page(session_user(tasks.installation)))
    assert texts(at.error) == []
    text = blocked_file(tasks).read_text(encoding="utf-8")
    saved = json.loads(text)
    assert list(saved) == ["0", "nota", "3", "1", "2", "4", "5", "6"]
    assert saved["0"] == [{"start": "08:00", "end": "09:00"}]
    assert saved["nota"] == "manutenção às sextas" and "manutenção" in text
    assert saved["3"] == []


def test_invalid_windows_are_refused_and_the_file_kept(tasks):
    content = json.dumps(
        {
            "1": [{"start": "8:00", "end": "24:00"}, {"start": "", "end": ""}, {"start": "10:00"}],
            "0": [{"start": None, "end": "12:60"}, {"start": "22:00", "end": "02:00"}],
            "6": [{"start": "10:00", "end": "10:00"}, {"start": "00:00", "end": "23:59x"}],
        }
    )
    blocked_file(tasks).write_text(content, encoding="utf-8")
    at = save_windows(open_page(session_user(tasks.installation)))
    assert texts(at.error) == [
        "Segunda: linha 1 start inválido: 'None'. Use HH:MM.",
        "Segunda: linha 1 end inválido: '12:60'. Use HH:MM.",
        "Terça: linha 1 start inválido: '8:00'. Use HH:MM.",
        "Terça: linha 1 end inválido: '24:00'. Use HH:MM.",
        "Terça: linha 2 com campo vazio (start/end).",  # the blank row is dropped
        "Domingo: linha 2 end inválido: '23:59x'. Use HH:MM.",
    ]
    assert texts(at.success) == []
    assert blocked_file(tasks).read_text(encoding="utf-8") == content


@pytest.mark.parametrize("content", ["[1, 2]", "1", "{quebrado", "", "\ufeff{}"])
def test_a_file_that_is_no_object_gives_seven_empty_days(tasks, content):
    blocked_file(tasks).write_text(content, encoding="utf-8")
    at = open_page(session_user(tasks.installation))
    broken = content not in ("[1, 2]", "1")
    for _ in range(2):  # the file is read once per session; its warning stays
        assert [w.startswith("Falha ao ler JSON: ") for w in texts(at.warning)] == (
            [True] if broken else []
        )
        at = at.run()
    if broken:
        # Kept until the user says to replace it, and then kept beside.
        at = save_windows(at)
        assert texts(at.success) == [] and len(texts(at.error)) == 1
        assert blocked_file(tasks).read_text(encoding="utf-8") == content
        at.checkbox(key="blocked_replace").check()
    at = save_windows(at)
    assert texts(at.success) == ["Salvo em: blocked_windows.json"]
    assert json.loads(blocked_file(tasks).read_text(encoding="utf-8")) == {
        str(day): [] for day in range(7)
    }
    kept = tasks.installation.home / "blocked_windows.json.danificado"
    assert (kept.read_text(encoding="utf-8") == content) if broken else not kept.exists()
    kept.unlink(missing_ok=True)


def test_a_second_damaged_file_keeps_the_first_copy(tasks):
    """Each damaged file replaced is kept beside under a name of its own, named on its checkbox."""
    home = tasks.installation.home
    first = home / "blocked_windows.json.danificado"
    first.write_text("{primeiro", encoding="utf-8")
    blocked_file(tasks).write_text("{segundo", encoding="utf-8")
    at = open_page(session_user(tasks.installation))
    [checkbox] = [c for c in at.checkbox if c.key == "blocked_replace"]
    assert "blocked_windows.json.danificado.1" in checkbox.label
    checkbox.check()
    at = save_windows(at)
    assert texts(at.success) == ["Salvo em: blocked_windows.json"]
    kept = home / "blocked_windows.json.danificado.1"
    assert first.read_text(encoding="utf-8") == "{primeiro"
    assert kept.read_text(encoding="utf-8") == "{segundo"
    first.unlink()
    kept.unlink()


def test_a_failed_write_leaves_the_file_whole(tasks):
    blocked_file(tasks).write_text('{"0": []}', encoding="utf-8")
    at = open_page(session_user(tasks.installation), blocked_path="no/such/folder/windows.json")
    at = save_windows(at)
    [error] = texts(at.error)
    assert error.startswith("Erro ao salvar: ") and "No such file or directory" in error
    folder = tasks.installation.home / "pasta"
    folder.mkdir(exist_ok=True)
    # A path that cannot be read is not written over.
    at = save_windows(open_page(session_user(tasks.installation), blocked_path="pasta"))
    assert texts(at.error) == ["O arquivo pasta não pôde ser lido e ficou como estava."]
    assert folder.is_dir()
    assert [p.name for p in tasks.installation.home.glob(".*.json.*")] == []
    folder.rmdir()


def test_restart_scheduler_answers(tasks):
    at = open_page(session_user(tasks.installation))
    [restart] = [b for b in at.sidebar.button if "Restart Scheduler" in b.label]
    at = restart.click().run()
    assert not at.exception
    assert texts(at.toast) == ["Comando enviado"]
