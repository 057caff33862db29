"""A public id of digits only would answer for another dashboard's numeric id: none is written,
and an older one still opens its dashboard."""

import json

import pytest

from .conftest import button, open_page, texts

PAGE = "pages/board_console.py"
DASHBOARDS = "_df_utils.library.crud_dashboard"
REFUSED = "O Public ID de um dashboard não pode ter só dígitos"


def submit(at):
    [sent] = [b for b in at.button if b.key.startswith("FormSubmitter:")]
    return sent.click().run()


def typed(at, label, text):
    [field] = [w for w in at.text_input if w.label == label]
    field.input(text)


@pytest.mark.parametrize("publicid, saved", [("123", False), ("0042", False), ("vendas-123", True)])
def test_the_record_form_refuses_a_public_id_of_digits(store, grid, publicid, saved):
    me = store.user("ana@x.com")
    at = open_page(PAGE, store.session_user(me))
    at = button(at, key=f"{DASHBOARDS}_btn_new_").click().run()
    typed(at, "Nome", "Vendas")
    typed(at, "Grupo", "G")
    typed(at, "Public ID", publicid)
    at = submit(at)
    assert not at.exception
    stored = store.value("select count(*) from dashboard where publicid = %s", (publicid,))
    assert stored == (1 if saved else 0)
    assert any(REFUSED in shown for shown in texts(at.error)) is not saved


@pytest.mark.parametrize("publicid", ["77", 77])
def test_an_import_refuses_a_public_id_of_digits(store, grid, publicid):
    me = store.user("ana@x.com")
    at = open_page(PAGE, store.session_user(me))
    line = json.dumps([{"groupname": "G", "name": "Vendas", "publicid": publicid}, []])
    [field] = at.file_uploader
    at = field.set_value(("d.json", line.encode(), "application/json")).run()
    [shown] = texts(at.error)
    assert shown.startswith("Linha 1 não importada") and REFUSED in shown
    assert store.value("select count(*) from dashboard") == 0


def test_an_older_public_id_of_digits_opens_its_dashboard_unless_an_id_is_that(store):
    from utils.pyx._dash import _QorvaBuild as find

    first = store.dashboard("Primeiro")
    older = store.dashboard("Antigo", publicid=str(first))
    gap = store.dashboard("Lacuna")
    lone = store.dashboard("Sozinho", publicid=str(gap))
    store.rows("delete from dashboard where id = %s", (gap,))  # no dashboard has that id now
    assert find(str(first))["name"] == "Primeiro"
    assert find(str(gap))["name"] == "Sozinho"
    assert older and lone
