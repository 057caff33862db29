// The grid pre-code: styled data, sort state and key counter, the selection kept across
// reruns, the first-render script, the cell renderer, the options builder with its column
// rules, the saved column order, row identity, merged options, Portuguese texts, container
// and title.
#include "codegen/grid.h"
#include "python/control.h"
#include "shared/system_names.h"

namespace codegen::grid {
namespace {

// Columns are configured by name and type, first matching rule wins; the pin test stands
// alone before them. `{}` stands for the builder's variable.
struct ColumnRule {
  std::string_view test;
  std::string_view effect;
};

// Renders null as null, so empty cells stay blank. The text ends with the closing quote and the
// parenthesis of the configure_column call, so it can only be the last argument.
constexpr std::string_view pt_br_decimals =
    "valueFormatter=\"x == null ? null : x.toLocaleString('pt-BR', { minimumFractionDigits: 2, "
    "maximumFractionDigits: 4 })\")";
// Unlike `pt_br_decimals`, this leaves the call open: a rule must add a comma and a further
// argument, or close the parenthesis itself.
constexpr std::string_view numeric_types =
    "type=[\"numericColumn\",\"numberColumnFilter\",\"customNumericFormat\"]";

// A date without a time ("2026-01-02") is read as a local day, not as midnight UTC, which a
// browser west of Greenwich would show as the day before.
constexpr std::string_view date_effect =
    "        {}.configure_column(col, type=[\"dateColumnFilter\", "
    "\"shortDateTimeFormat\"],filter=\"agDateColumnFilter\","
    "cellDataType=\"dateString\",valueFormatter=\"x == null ? null : new Date(String(x).length == 10 && "
    "String(x)[4] == '-' ? x + 'T00:00' : x).toLocaleDateString('pt-BR')\")";

// Each pair is a Python test line and the call written under it. The first test is "if" and the
// others "elif", so the first pair must stay first, and order decides: a float column "style_x"
// only gets its header name. An integer "qtd+" shows no decimals, while a plain integer "qtd"
// matches nothing and keeps the defaults. `hdname[1]` is the part after the first underscore, up
// to the next one: "html_foto" is headed "foto".
const std::string column_rules[][2] = {
    {"    if col.startswith(\"html_\"): ", "        {}.configure_column(col, headerName=hdname[1])"},
    {"    elif col.endswith(\"+\")  and pd.api.types.is_float_dtype(dtype) : ",
     "        {}.configure_column(col," + std::string(numeric_types) + "," + std::string(pt_br_decimals)},
    {"    elif col.endswith(\"+\")  and pd.api.types.is_integer_dtype(dtype) : ",
     "        {}.configure_column(col," + std::string(numeric_types) +
         ",valueFormatter=\"x == null ? null : x.toLocaleString('pt-BR', { minimumFractionDigits: 0, "
         "maximumFractionDigits: 0 })\")"},
    {"    elif col.endswith(\"/\") : #and pd.api.types.is_numeric_dtype(dtype) : ",
     "        {}.configure_column(col, " + std::string(numeric_types) +
         ",valueFormatter=\"x == null ? null : x.toLocaleString('pt-BR', { minimumFractionDigits: 2, "
         "maximumFractionDigits: 4})\")"},
    {"    elif col.startswith(\"invisible_\"): ", "        {}.configure_column(col, hide=True)"},
    {"    elif col.startswith(\"gcircle_\"): ", "        {}.configure_column(col, headerName=hdname[1])"},
    {"    elif col.startswith(\"style_\"): ", "        {}.configure_column(col, headerName=hdname[1])"},
    {"    elif pd.api.types.is_float_dtype(dtype) : ",
     "        {}.configure_column(col, type=[\"numericColumn\", \"numberColumnFilter\", "
     "\"customNumericFormat\"]," +
         std::string(pt_br_decimals)},
    {"    elif str(col).lower().startswith(\"dt\") or str(col).lower().startswith(\"date\") or "
     "str(col).lower().startswith(\"data\") or pd.api.types.is_datetime64_any_dtype(dtype): ",
     std::string(date_effect)},
    {"    elif pd.api.types.is_bool_dtype(dtype): ",
     "        {}.configure_column(col, cellRenderer=\"agCheckboxCellRenderer\")"},
};

// The grid's own text keys in Portuguese, as written into the options.
constexpr std::string_view locale_entries[] = {
    "\"page\": \"Página\"",
    "\"more\": \"Mais\"",
    "\"to\": \"para\"",
    "\"of\": \"de\"",
    "\"next\": \"Próximo\"",
    "\"last\": \"Último\"",
    "\"first\": \"Primeiro\"",
    "\"previous\": \"Anterior\"",
    "\"loadingOoo\": \"Carregando...\"",
    "\"selectAll\": \"Selecionar Todos\"",
    "\"searchOoo\": \"Procurar...\"",
    "\"blanks\": \"Em branco\"",
    "\"filterOoo\": \"Filtrar...\"",
    "\"noRowsToShow\": \"Sem linhas para exibir\"",
    "\"applyFilter\": \"Aplicar Filtro\"",
    "\"equals\": \"Igual\"",
    "\"notEqual\": \"Diferente\"",
    "\"lessThan\": \"Menor que\"",
    "\"lessThanOrEqual\": \"Menor ou igual que\"",
    "\"greaterThan\": \"Maior que\"",
    "\"greaterThanOrEqual\": \"Maior ou igual que\"",
    "\"contains\": \"Contém\"",
    "\"notContains\": \"Não Contém\"",
    "\"startsWith\": \"Começa com\"",
    "\"endsWith\": \"Termina com\"",
    "'blank':'Em branco'",
    "'bet':'Entre'",
    "'notBlank': 'Com conteúdo'",
    "'resetColumns':'Resetar colunas'",
    "\"autosizeThiscolumn\": \"Ajustar tamanho desta coluna\"",
    "\"autosizeAllColumns\": \"Ajustar tamanho de todas as colunas\"",
    "\"pinColumn\": \"Fixar coluna\"",
    "\"noPin\": \"Desfixar\"",
    "\"pinLeft\": \"Fixar à esquerda\"",
    "\"pinRight\": \"Fixar à direita\"",
};

// `text` with every "{}" replaced by `with`.
std::string fill(std::string_view text, std::string_view with) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only an adjacent pair counts, so script braces such as "{ minimumFractionDigits" pass
    // through unchanged. The length test lets a lone "{" at the end be copied as it is.
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
      out += with;
      // Steps over the "}" as well; `with` is not scanned again, so braces inside it would stay.
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A styled form of `data` offers `<base>_styled` (or the data name itself) to the lines after
// the grid, leaving alone one that an earlier block made; the grid draws the base frame, since
// it and its own lines need a frame (columns, dtypes, rows), not a Styler.
void styled_data(Block& b) {
  const std::string data = b.widget.text("data");
  std::string base = data;
  if (data.ends_with("_styled")) {
    // Removes each "_styled", seven characters long, not just the one at the end: "df_styled"
    // gives "df".
    for (size_t at; (at = base.find("_styled")) != std::string::npos;) base.erase(at, 7);
    default_styled_view(b.out, data, base);
  }
  if (data.starts_with("styled:")) {
    // Drops the seven characters of "styled:", so "styled:df" gives the base "df" and the view
    // name "df_styled".
    base = data.substr(7);
    default_styled_view(b.out, base + "_styled", base);
  }
  // Written back so that later readers of "data", here and in the response code, work on the base
  // frame.
  if (base != data) b.cfg().set("data", base);
}

// Defaults of the selection parameters, written back for what follows.
void selection_defaults(Block& b) {
  Widget& w = b.widget;
  const std::string& name = b.name();
  if (w.required("allow_unsafe_jscode").empty()) b.cfg().set("allow_unsafe_jscode", "True");
  // The value is pasted into the script as a Python expression, so the default carries its own
  // quotes.
  if (w.empty("selection_mode")) b.cfg().set("selection_mode", "\"single\"");
  // From here on the parameter holds a whole assignment, not an expression: `pre_code` writes it
  // as a line of its own. Both branches assign pre_selected_aggrid_<name>, the variable that the
  // first-render script reads. Without a configured value it comes from the session, or is an
  // empty list when nothing is remembered yet.
  if (w.empty("pre_selected_rows")) {
    b.cfg().set("pre_selected_rows", "pre_selected_aggrid_" + name + " =  st.session_state.get(" +
                                         scoped_key("pre_selected_aggrid_", name) + ", [])");
  } else {
    b.cfg().set("pre_selected_rows",
                "pre_selected_aggrid_" + name + " = " + w.text("pre_selected_rows") + " ");
  }
}

// Turns the column state that `response_code` stored on an earlier run into a script statement
// that restores the sort. The result is placed in the first-render script, so this must be written
// before it.
void sort_state(Block& b) {
  const std::string& name = b.name();
  SourceWriter& out = b.out;
  out.line("sortFields_", name, " = st.session_state.get(", scoped_key("", name, "_columns_state"),
           " ,None)");
  // Set even when there is no stored state, because the first-render f-string names this variable
  // in every case.
  out.line("sortmodel_", name, " = \"\"");
  // With the key "count", the grid's key keyword is built from this session entry, so it must
  // exist before the call. Assigning it to itself with a default of 0 creates it once and then
  // keeps its value.
  if (lower(b.widget.text("key")) == "count") {
    const std::string count = scoped_key("", name, "_count");
    out.line(session_item(count), " = st.session_state.get(", count, ",0) ");
  }
  out.line("if sortFields_", name, ":");
  // A column "price" sorted ascending as the first sort gives
  // {colId:"price",sort:"asc",sortIndex:0}. Columns without a sort are left out.
  out.line(
      "    sortmodel_", name,
      "= ','.join(['{colId:\"'+x['colId']+'\",sort:\"'+x['sort']+'\",sortIndex:'+str(x['sortIndex'])+'}' for "
      "x in sortFields_",
      name, " if x['sort'] is not None])");
  // The default state clears the sort of columns not listed. The statement uses `e`, the parameter
  // name of the function it is placed in.
  out.line("    sortmodel_", name, "= 'e.api.applyColumnState({state:['+sortmodel_", name,
           "+'],defaultState: {sort:null}  });'");
}

// The remembered keys go in as JSON, which reads as a script array whatever their
// Python type (a UUID, Decimal or date becomes its text).
void first_render_script(Block& b, const std::string& column) {
  const std::string& name = b.name();
  // The name lands in a script string in double quotes, inside a Python f-string, so quotes,
  // backslashes and braces all need escaping.
  std::string col = script_literal(column, '"', '"', true);
  b.out.line("select_row_js_", name, " = JsCode(f\"\"\"");
  // Within the f-string, doubled braces become the script's own braces and single ones insert
  // Python values. The flag on `e.api` makes the selection run once per grid instance. Sorting
  // comes before the scroll to the first selected row, because its row index depends on the order.
  b.out.put(
      "\n                function (e) {{"
      "\n                    params = e;"
      "\n                    if (e.api.__did_initial_select) return;"
      "\n                    e.api.__did_initial_select = true;"
      "\n                    {aggrid_total_row_js}"
      "\n                    let selectedIds = {json.dumps(pre_selected_aggrid_",
      name,
      ", default=str)};"
      "\n                    let firstNode = null;"
      "\n                    e.api.forEachNode((node) => {{"
      "\n                        if (node.data.hasOwnProperty(\"",
      col, "\") && selectedIds.includes(node.data[\"", col,
      "\"])) {{"
      "\n                            node.setSelected(true,false,'gridInitializing' ); // Seleciona o "
      "registro"
      "\n                            if (!firstNode) firstNode = node; // Salva o primeiro registro para "
      "focar"
      "\n                        }}"
      "\n                    }});"
      "\n                    {sortmodel_",
      name,
      "}"
      "\n                    if (firstNode) {{"
      "\n                        requestAnimationFrame(() => {{ "
      "e.api.ensureIndexVisible(firstNode.rowIndex,\"middle\"); }});"
      "\n                    }}"
      "\n                }}"
      "\n                \"\"\")");
}

// Defines `cell_renderer_code`, which the builder names in its default column, so it must be
// written before `builder`.
void cell_renderer(Block& b) {
  SourceWriter& out = b.out;
  const std::string custom = b.widget.strict_text("custom_cell_renderer_code");
  if (custom.empty()) {
    out.line("cell_renderer_code = default_renderer_code");
    return;
  }
  // A plain triple-quoted string, not an f-string: the braces of the class are written once.
  out.line("cell_renderer_code = JsCode(\"\"\"");
  out.put("\n                        class StyledCellRenderer {");
  out.put("\n                            init(params) {");
  // The widget's code becomes the body of init and has to set `this.eGui`, since getGui returns
  // that and no other line written here sets it.
  out.put("\n                            ", triple_quoted(custom));
  out.put("\n                            }");
  out.put("\n                            getGui() {");
  out.put("\n                                        return this.eGui;");
  out.put("\n                            }");
  out.put("\n");
  out.put("\n                        }");
  out.put("\n                        \"\"\")");
  out.put("\n                                ");
}

void builder(Block& b, const std::string& data) {
  Widget& w = b.widget;
  SourceWriter& out = b.out;
  const std::string gb = "gb_" + b.name();
  // Checked before the first builder line is written, so a refused variable name raises ValueError
  // instead of reaching the script.
  if (auto refused = system_names::refusal(w.name, gb)) py::raise("ValueError", *refused);
  const std::string selection = w.text("selection_mode");
  // Compared when the script runs, not here, because the selection mode may be any Python
  // expression. The default "single" gives False, so the header has no checkbox.
  const std::string header = "header_checkbox = (" + selection + " == 'multiple') ";
  const std::string checkbox = w.text("use_checkbox");
  const std::string use_checkbox =
      checkbox.empty() ? ",use_checkbox=False," + header : ",use_checkbox=" + checkbox + "," + header;

  out.line(gb, " = GridOptionsBuilder.from_dataframe(dataframe=", data, " )");
  out.line(gb,
           ".configure_default_column(autoHeight=True,wrapText=False,filter=\"agTextColumnFilter\", "
           "resizable=True, "
           "sortable=True,cellRenderer=cell_renderer_code)");
  out.line(gb, ".configure_selection(", selection, use_checkbox, ")");
  if (lower(w.text("use_pagination", "False")) == "true") out.line(gb, ".configure_pagination(enabled=True)");

  // Every column goes through this loop in the script. The "#" test is a separate "if", so a
  // pinned column still gets the effect of the first rule that matches it.
  out.line("for col,dtype in ", data, ".dtypes.items(): #columns: ");
  out.line("    if col.endswith(\"#\"): ");
  out.line("        ", gb, ".configure_column(col, pinned=\"left\")");
  out.line("    hdname = col.split(\"_\")");
  for (const auto& rule : column_rules) {
    out.line(rule[0]);
    out.line(fill(rule[1], gb));
  }

  // When checkboxes are on, clicking a row no longer selects it. The first-render script is passed
  // by name, so it must already be defined.
  out.line(gb, ".configure_grid_options( suppressRowClickSelection= ", checkbox.empty() ? "False" : checkbox,
           ",enableCellTextSelection=True,onFirstDataRendered=select_row_js_", b.name(),
           ",onFilterChanged=JsCode(\"function(params){\"+aggrid_total_row_js+\"}\"),onRowDataUpdated=JsCode("
           "\"function(params){\"+aggrid_total_row_js+\"}\"))");
  // Builds the options dictionary that later steps edit directly; builder settings made after this
  // line would not reach it.
  out.line("grid_options_", b.name(), " = ", gb, ".build()");
}

// The user's saved choice and order of columns, else the columns the data source recorded.
void column_order(Block& b, const std::string& data) {
  const Widget& w = b.widget;
  const std::string& name = b.name();
  // The widget id is part of the key, so grids with the same name in different widgets keep
  // separate orders.
  const std::string key = scoped_key("column_order_" + std::to_string(w.id) + "_", name);
  SourceWriter& out = b.out;
  // Python binds "and" tighter than "or": the order is loaded when the session has none, or again
  // on a first load once the user's data is known.
  out.line("if ", key,
           " not in st.session_state or st.session_state.first_load == True and "
           "st.session_state.get('user_data',None) is not None:");
  out.line("     ", session_item(key), " = get_Param('columns_def_", quoted(w.dashboard_codigo), "_", name,
           "_'+st.session_state.get('user_data',{}).get('login','') )");
  out.eol();
  out.line("column_order_", name, " = ", session_item(key));
  out.eol();
  // A saved "c|a" becomes ["c", "a"]; an empty text or None falls back to the recorded columns.
  out.line("column_order_", name, "_f = str(column_order_", name, ").split(\"|\") if column_order_", name,
           " != \"\" and column_order_", name, " is not None  else ", recorded_columns(data, w.dashboard_codigo),
           "  ");
  out.eol();
  out.line("if column_order_", name, "_f is not None and isinstance(", data,
           ",pd.DataFrame) and len(column_order_", name, "_f)>0 :");
  // Rebuilds the definitions in the listed order. With columns a, b and c, the list ["c", "a"]
  // shows c, then a, and drops b; a listed name that the grid lacks adds nothing.
  out.line("    grid_options_", name, "[\"columnDefs\"] = [cldef  for x in column_order_", name,
           "_f  for cldef in grid_options_", name, "[\"columnDefs\"] if cldef[\"field\"] == x ]");
}

void options_and_locale(Block& b, const std::string& column) {
  Widget& w = b.widget;
  const std::string& name = b.name();
  SourceWriter& out = b.out;
  // Without a row-id column no getRowId is written, and the response code matches rows on index
  // labels instead.
  if (!column.empty()) {
    out.line("grid_options_", name, "[\"getRowId\"] = JsCode(\"function(e) { return e.data['",
             script_literal(column, '\'', '"', false), "']; }\")");
  }
  // In a Python dictionary merge the right side wins, so the widget's own options override the
  // builder's, getRowId included. The texts below are assigned afterwards and replace any
  // localeText given there.
  if (!w.empty("gridOptions"))
    out.line("grid_options_", name, " = grid_options_", name, " | ", w.text("gridOptions"));
  out.line("grid_options_", name, "[\"localeText\"] = {");
  for (std::string_view entry : locale_entries) out.line("                        ", entry, ",");
  out.line("                    }");
  out.line("                    ");
  out.eol();
}

void container_and_title(Block& b) {
  SourceWriter& out = b.out;
  const Widget& w = b.widget;
  const bool title = w.truth("title");
  if (b.container != "st") {
    // Leaves the line open at the depth of the "with" body, so that what is written next, the
    // title or the grid call, falls inside the container.
    out.put("with ", b.container, ":\n    ").blanks(out.indent());
    if (title)
      out.put("st.markdown(", w.text("title"), ",unsafe_allow_html=True)\n    ").blanks(out.indent());
  } else if (title) {
    out.put("st.markdown(", w.text("title"), ",unsafe_allow_html=True)").eol();
  }
  // Changed only after the real container has been used above, since the call line takes its
  // prefix from this field.
  b.container = "st_aggrid";
}

}  // namespace

std::string row_id_column(const Widget& widget) { return widget.text("column_id_selected_rows"); }

std::string script_literal(std::string_view text, char js_quote, char py_quote, bool fstring) {
  std::string script;
  for (char c : text) {
    // Escapes for the script first, so a"b becomes a\"b; the Python escaping is then applied to
    // that result. Python undoes its level first when it reads the literal, and the browser gets
    // the script form. Backslashes are escaped too, or one in the text would alter the character
    // after it.
    if (c == '\\' || c == js_quote) script.push_back('\\');
    script.push_back(c);
  }
  return fstring ? f_quoted(script, py_quote) : quoted(script, py_quote);
}

void pre_code(Block& b) {
  Widget& w = b.widget;
  const std::string& name = b.name();
  // Both calls rewrite parameters, so they must come before "data" is read below; otherwise the
  // later steps would receive the styled form.
  styled_data(b);
  selection_defaults(b);
  const std::string data = w.expression("data");
  const std::string column = row_id_column(w);

  sort_state(b);
  // This is the full assignment prepared by `selection_defaults`; the first-render script uses its
  // variable, so it has to come first.
  b.out.line(w.text("pre_selected_rows"));
  b.out.eol();
  first_render_script(b, column);
  cell_renderer(b);
  builder(b, data);

  // The session gets the same dictionary that `column_order` then edits in place, so the saved
  // column order shows there as well.
  b.out.line(session_item(scoped_key("grid_options_" + b.generation.dashid() + "_", name)),
             " = grid_options_", name);
  column_order(b, data);
  options_and_locale(b, column);
  container_and_title(b);
}

namespace {
// Ties the two halves of the kind together: `pre_code` from here and `response_code` from the
// response source, both declared in the shared header.
const Registration grids({
    {.name = "AgGrid", .steps = {.pre_code = pre_code, .post_code = response_code}},
});
}  // namespace

}  // namespace codegen::grid
