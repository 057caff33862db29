"""The welcome page: the dashboards the user may open, by group, favourites first."""

import streamlit as st
from pages.menu import buscaDashboards, literal, menu, openDash
from utils.library.css import setPageConfig
from utils.library.db import Db
from utils.library.param import get_Param, set_Param

PER_ROW = 4

setPageConfig("Qorva", "wide")
menu()

# Code that the administrators keep for every access to the system.
welcome_code = get_Param("sys_init_welcome", "")
if isinstance(welcome_code, str) and welcome_code.strip():
    names = {"st": st, "get_Param": get_Param, "set_Param": set_Param, "Db": Db}
    names |= {"openDash": openDash, "buscaDashboards": buscaDashboards}
    try:
        exec(welcome_code, names)
    except Exception as error:
        st.error(f"Erro executando o código de boas-vindas: {error}")

user = st.session_state["user_data"]
st.title(f"Olá, {literal(user.get('fullname') or user.get('login') or '')}")
dashboards = buscaDashboards()


def cards(rows, section: str):
    for start in range(0, len(rows), PER_ROW):
        for column, row in zip(st.columns(PER_ROW), rows[start : start + PER_ROW], strict=False):
            with column:
                icon = ":material/star:" if row["favorito"] else ":material/dashboard:"
                # A dashboard's and a group's name show as typed, never as markdown.
                if st.button(
                    literal(row["nome"] or f"Dashboard {row['id']}"),
                    key=f"welcome_{section}_{row['id']}",
                    icon=icon,
                    width="stretch",
                ):
                    openDash(int(row["id"]))


if dashboards.empty:
    st.info("Ainda não há dashboards liberados para você. Fale com o administrador do sistema.")
else:
    st.caption("Escolha um dashboard para abrir.")
    records = dashboards.to_dict("records")
    favourites = [row for row in records if row["favorito"]]
    if favourites:
        st.subheader("Favoritos", divider="gray")
        cards(favourites, "fav")
    groups: dict[str, list] = {}
    for row in records:
        groups.setdefault(row["groupname"] or "Sem grupo", []).append(row)
    for group in sorted(groups, key=str.casefold):
        st.subheader(literal(group), divider="gray")
        cards(groups[group], "group")
