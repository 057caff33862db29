"""The Crud object itself: its settings and its place among Python objects."""

import gc
import weakref

import pytest
from utils.library.crud import Crud


def test_a_later_set_browser_keeps_only_the_button_flags():
    brw = Crud("users")
    handler = print
    brw.setBrowser(
        {"id": "id"},
        " where id = :id",
        {"id": "asc"},
        addBtn=False,
        height=300,
        callBackSelection=handler,
        params={"id": 1},
    )
    brw.setBrowser({"login": "Login", "id": "id"})
    assert brw._addButton is False and brw._updButton is True
    assert (brw._conditionsBrowser, brw._orderby, brw._brwheight) == (None, None, None)
    assert brw._callBackSelection == "ignore" and brw._paramsBrowser is None
    assert brw._browser is True and brw._selectionmode == "single-row"


def test_a_new_crud_draws_nothing_and_has_an_empty_selection():
    brw = Crud("users", title="Usuários")
    assert brw.show() is None
    assert brw._dataframeselected == {"selection": {"rows": [], "columns": []}}
    assert (brw._nBtn, brw._df, brw._title) == (0, None, "Usuários")


@pytest.mark.parametrize("title", [3, b"x", ["t"]])
def test_a_title_must_be_a_text(title):
    with pytest.raises(TypeError):
        Crud("users", title=title)


def _browser_in_a_cycle():
    brw = Crud("users")
    # A handler that refers back to its browser, as page handlers do.
    brw.setBrowser({"id": "id"}, callBackSelection=lambda row: brw._df)
    return weakref.ref(brw)


def test_the_collector_sees_what_a_crud_holds():
    gone = _browser_in_a_cycle()
    gc.collect()
    assert gone() is None
