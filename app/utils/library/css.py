"""The page frame's look: page configuration with the site style sheet, and the grid scripts
that generated dashboards use (the default cell renderer and the total row)."""

from pathlib import Path

import streamlit as st
from st_aggrid import JsCode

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
    if text.strip():
        # "</" would close the style element early; in CSS "<\/" reads the same.
        st.html("<style>" + text.replace("</", "<\\/") + "</style>")


# Cells of every generated grid column: html_<header> columns show their value as HTML (the
# author's query makes it), gcircle_<header> a dot of the colour the value names,
# style_<header> the text after "|" styled by the CSS before it; any other column its
# formatted value as text.
cell_renderer_code = JsCode("""
class QorvaCellRenderer {
    init(params) {
        const field = (params.colDef && params.colDef.field) || "";
        const value = params.value;
        const span = document.createElement("span");
        if (value === null || value === undefined) {
            span.textContent = "";
        } else if (field.startsWith("html_")) {
            span.innerHTML = String(value);
        } else if (field.startsWith("gcircle_")) {
            span.style.display = "inline-block";
            span.style.width = "0.9em";
            span.style.height = "0.9em";
            span.style.borderRadius = "50%";
            span.style.background = String(value);
            span.title = String(value);
        } else if (field.startsWith("style_")) {
            const text = String(value);
            const bar = text.indexOf("|");
            if (bar >= 0) {
                span.style.cssText = text.slice(0, bar);
                span.textContent = text.slice(bar + 1);
            } else {
                span.textContent = text;
            }
        } else {
            const shown = params.valueFormatted;
            span.textContent = shown !== null && shown !== undefined ? shown : String(value);
        }
        this.eGui = span;
    }
    getGui() {
        return this.eGui;
    }
    refresh() {
        return false;
    }
}
""")

# Statements over `params` (a grid event): a row pinned at the bottom with the sums, over the
# rows that pass the filter, of the columns whose names end with "+" or "/". One block, so it
# can be inlined into another function body.
aggrid_total_row_js = """
{
    const api = params && params.api;
    const columns = api && api.getColumns ? (api.getColumns() || []) : [];
    const fields = columns.map((column) => column.getColDef().field).filter((field) => field);
    const summed = fields.filter((field) => field.endsWith("+") || field.endsWith("/"));
    if (summed.length > 0) {
        const total = {};
        summed.forEach((field) => { total[field] = 0; });
        api.forEachNodeAfterFilter((node) => {
            if (!node.data) return;
            summed.forEach((field) => {
                const cell = node.data[field];
                const number = Number(cell);
                if (cell !== null && cell !== undefined && cell !== "" && !isNaN(number)) {
                    total[field] += number;
                }
            });
        });
        if (!summed.includes(fields[0])) total[fields[0]] = "Total";
        api.setGridOption("pinnedBottomRowData", [total]);
    }
}
"""
