"""The package page in AppTest: who enters, and the two sections."""

import pytest

from .conftest import open_page, texts

REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


@pytest.mark.parametrize("kind", ["user", "", "Admin", "developer", "admin", "superadmin"])
def test_only_staff_enter(a, grid, kind):
    # A session may say what the database cannot hold ("", "Admin"): the stored type decides.
    stored = kind if kind in ("user", "developer", "admin", "superadmin") else "user"
    at = open_page(a, {**a.user(type=stored), "type": kind})
    assert not at.exception
    assert at.session_state["current_dash"] == "Packages"
    if kind in ("developer", "admin", "superadmin"):
        assert texts(at.header) == ["Packages"]
        assert [e.label for e in at.expander] == [
            ":material/folder_open: Package Generator",
            ":material/folder_open: Import Package",
        ]
    else:
        assert texts(at.warning) == [REFUSAL]
        assert texts(at.header) == []
