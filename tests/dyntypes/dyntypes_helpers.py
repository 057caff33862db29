"""Helpers of the dynamic type tests: the application in AppTest as a given user."""

from harness import MAIN, account_data, open_app, texts
from streamlit.testing.v1 import AppTest

__all__ = ["MAIN", "texts"]
TYPES_KEY = "_df_utils.library.crud_dynamictypes"
FIELDS_KEY = "_df_utils.library.crud_dynamictypes_fields"
REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


def session_user(world, id):
    return account_data(world, id)


def open_page(world, page, user, **state) -> AppTest:
    return open_app(page, session_user(world, user), state=state)
