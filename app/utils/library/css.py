"""The page frame's look: page configuration with the site style sheet. The grid scripts that
generated dashboards take from here (the default cell renderer and the total row) live in
utils.library.style."""

from pathlib import Path

import streamlit as st

from utils.library.style import aggrid_total_row_js, cell_renderer_code

__all__ = ["setPageConfig", "apply_style_sheet", "cell_renderer_code", "aggrid_total_row_js"]

STYLE_SHEET = Path("static") / "css" / "style.css"


def setPageConfig(title=None, layout="wide", sidebar="auto", flag=True):
    """Configures the page (browser title, layout, side bar) and, when `flag` is true and the
    setting sys_apply_stylecss is "true", applies static/css/style.css of the installation."""
    st.set_page_config(page_title=title, layout=layout, initial_sidebar_state=sidebar)
    if flag:
        from utils.library.param import get_Param

        if str(get_Param("sys_apply_stylecss", "false") or "").strip().lower() == "true":
            apply_style_sheet()


def apply_style_sheet() -> None:
    path = Path.cwd() / STYLE_SHEET
    try:
        text = path.read_text(encoding="utf-8")
    except FileNotFoundError:
        return
    except (OSError, UnicodeDecodeError) as error:
        # Every page applies it, the login and configuration pages too: one that cannot be read
        # is left out, so that it can still be mended.
        st.warning(f"Folha de estilo {STYLE_SHEET} ignorada: {error}")
        return
    if text.strip():
        # "</" would close the style element early; in CSS "<\/" reads the same.
        st.html("<style>" + text.replace("</", "<\\/") + "</style>")
