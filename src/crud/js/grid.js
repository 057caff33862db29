// The grids' scripts, one section each, named by its "@@" line.
/* @@ styled_cell_renderer */
// Cells written "!<...": the server has already reduced the markup to formatting tags, so it
// is drawn as HTML; every other cell is plain text.
class StyledCellRenderer {
  init(params) {
    this.eGui = document.createElement('span');
    const value = params.value;
    if (typeof value === 'string' && value.startsWith('!<')) {
      this.eGui.innerHTML = value.slice(1);
    } else {
      const shown = params.valueFormatted != null ? params.valueFormatted : value;
      this.eGui.textContent = shown == null ? '' : String(shown);
    }
  }
  getGui() {
    return this.eGui;
  }
}
/* @@ first_rendered */
// Once per grid: tick the rows to preselect, restore the saved sort and bring the first
// ticked row into view. The two values below are JSON written by the server.
function (e) {
  if (e.api.__did_initial_select) return;
  e.api.__did_initial_select = true;
  const selectedIds = __SELECTED_IDS__.map((id) => (id == null ? null : String(id)));
  let firstNode = null;
  e.api.forEachNode((node) => {
    const data = node.data || {};
    const id = data.id || data.ID;
    if (id != null && selectedIds.includes(String(id))) {
      node.setSelected(true, false, 'gridInitializing');
      if (!firstNode) firstNode = node;
    }
  });
  const columnState = __COLUMN_STATE__;
  if (columnState) e.api.applyColumnState({ state: columnState, defaultState: { sort: null } });
  if (firstNode) requestAnimationFrame(() => e.api.ensureIndexVisible(firstNode.rowIndex, 'middle'));
}
/* @@ row_id */
function (e) {
  return String(e.data.id);
}
