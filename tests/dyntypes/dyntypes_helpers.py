"""Helpers of the dynamic type tests: the application in AppTest as a given user."""

from datetime import datetime
from pathlib import Path

from streamlit.testing.v1 import AppTest

MAIN = Path(__file__).resolve().parents[2] / "app" / "main.py"
TYPES_KEY = "_df_utils.library.crud_dynamictypes"
FIELDS_KEY = "_df_utils.library.crud_dynamictypes_fields"
REFUSAL = "Ops! Somente administradores e desenvolvedores podem acessar essa página."


def session_user(world, id):
    [row] = world.rows("select * from users where id = %s", id)
    return {
        "id": row["id"],
        "login": row["login"],
        "fullname": row["fullname"],
        "type": row["type"],
        "externalid": None,
        "dashboarddefault_id": None,
        "logindate": datetime(2026, 1, 2, 3, 4, 5),
        "ip_address": "10.0.0.7",
    }


def open_page(world, page, user, **state) -> AppTest:
    at = AppTest.from_file(str(MAIN), default_timeout=60)
    account = session_user(world, user)
    at.session_state["role"] = account["login"]
    at.session_state["user_data"] = account
    for key, value in state.items():
        at.session_state[key] = value
    at.switch_page(page)
    return at.run()


def texts(elements):
    return [element.value for element in elements]
