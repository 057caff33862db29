"""The print dialog in AppTest: the inputs of the ten type words, printing, drafts in test
prints, and run_test_mode left as it was."""

from pathlib import Path

import pytest
from harness import pdf_pages
from streamlit.testing.v1 import AppTest

APPS = Path(__file__).resolve().parent / "apps"
LINE = (
    "a:str,b:int,c:float,d:date,e:time,f:radio:x;y,g:slider,h:bool,i:select:p;q,j:multiselect:m;n"
)


def run(app, **state):
    at = AppTest.from_file(str(APPS / f"{app}.py"), default_timeout=60)
    for key, value in state.items():
        at.session_state[key] = value
    return at.run()


def test_one_input_per_type_word(reports):
    reports.create(body="<p>x</p>", parameters=LINE)
    at = run("viewer", report="vendas")
    assert not at.exception
    assert [e.label for e in at.text_input] == ["a"]
    assert [e.label for e in at.number_input] == ["b", "c"]
    assert at.number_input[0].value == 0 and isinstance(at.number_input[1].value, float)
    assert [e.label for e in at.date_input] == ["d"] and [e.label for e in at.time_input] == ["e"]
    assert [(e.label, e.options) for e in at.radio] == [("f", ["x", "y"])]
    assert [e.label for e in at.slider] == ["g"] and [e.label for e in at.checkbox] == ["h"]
    assert [(e.label, e.options) for e in at.selectbox] == [("i", ["p", "q"])]
    assert [(e.label, e.options) for e in at.multiselect] == [("j", ["m", "n"])]


def test_an_unknown_report(reports):
    at = run("viewer", report="nenhum")
    assert [e.value for e in at.error] == ["Relatório não localizado"]


def test_an_unknown_type_word_is_named(reports):
    reports.create(body="<p>x</p>", parameters="n:int,z:colour")
    at = run("viewer", report="vendas")
    assert [e.label for e in at.number_input] == ["n"]
    assert "Parâmetro 'z': tipo 'colour' desconhecido" in at.error[0].value


def print_in(at):
    at.button(key="_report_print_vendas").click().run()
    assert not at.exception and not at.error, [e.value for e in at.error]
    return pdf_pages(at.session_state["_report_pdf_vendas"])


@pytest.mark.parametrize(
    "test, run_test_mode, shown",
    [(True, False, "RASCUNHO 2"), (False, False, "PUBLICADO 1"), (False, True, "RASCUNHO 2")],
)
def test_test_print_shows_the_drafts_and_leaves_the_flag(
    reports, items, test, run_test_mode, shown
):
    reports.create(
        body="<p>PUBLICADO {{ itens|length }}</p>",
        tmpbodyhtml="<p>RASCUNHO {{ itens|length }}</p>",
        parameters="n:int",
        sources=[
            {
                "name": "itens",
                "sqlquery": "select * from report_items where id <= :n",
                "parameters": '{"n": 1}',
                "tmpparameters": '{"n": "?n?"}',
            }
        ],
    )
    at = run("viewer", report="vendas", params={"n": 2}, test=test, run_test_mode=run_test_mode)
    assert at.number_input[0].value == 2  # started from the caller's params
    assert shown in print_in(at)[0]
    assert at.session_state["run_test_mode"] is run_test_mode


def test_run_report_prints_drafts_in_test_mode(reports):
    reports.create(body="<p>PUBLICADO</p>", tmpbodyhtml="<p>RASCUNHO</p>")
    assert (
        "RASCUNHO"
        in pdf_pages(run("run", report="vendas", run_test_mode=True).session_state["pdf"])[0]
    )
    assert (
        "PUBLICADO"
        in pdf_pages(run("run", report="vendas", run_test_mode=False).session_state["pdf"])[0]
    )


def test_a_failing_print_shows_its_error(reports):
    reports.create(body="{% if %}")
    at = run("viewer", report="vendas")
    at.button(key="_report_print_vendas").click().run()
    assert "Modelo do corpo do relatório inválido" in at.error[0].value
    assert "_report_pdf_vendas" not in at.session_state


def test_a_parameter_named_as_a_session_key_leaves_the_session_as_it_was(reports):
    reports.create(body="<p>x</p>", parameters="role:str,user_data:str")
    at = run("viewer", report="vendas", role="ana@x.com", params={"user_data": "tomado"})
    at.text_input[0].input("superadmin").run()
    assert at.session_state["role"] == "ana@x.com"
    assert "user_data" not in at.session_state
    # The handed value starts its own input.
    assert [e.value for e in at.text_input] == ["superadmin", "tomado"]
