/*custom_cell_renderer_code*/
class CustomCellRenderer {
    init(params) {
        this.eGui = document.createElement('span');
        if (params.value && params.colDef.field === '[col_name]') {
            this.eGui.innerHTML = '<b>' + params.value + '</b>';
        } else {
            this.eGui.innerText = params.valueFormatted ? params.valueFormatted : params.value;
        }
    }
    getGui() {
        return this.eGui;
    }
}
