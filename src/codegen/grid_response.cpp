// The grid response code: what the grid reported after the user's last interaction becomes the
// column state, the registration for the viewer, the selected rows, the double click and the
// edited row, and the widget's selection code runs with them.
#include "codegen/grid.h"

namespace codegen::grid {
namespace {

// Where the grid's selected rows are remembered between runs.
std::string remembered_key(const std::string& name) {
  return session_item(scoped_key("pre_selected_aggrid_", name));
}

void response_lines(Block& b) {
  const Widget& w = b.widget;
  const std::string& n = b.name();
  SourceWriter& out = b.out;
  out.line("del grid_options_", n);
  out.line("if 'columns_state' in ", n, " and ", n, "['columns_state']:");
  out.line("    ", session_item(scoped_key("", n, "_columns_state")), " = ", n, "['columns_state']");
  out.line(frame_registration(w));
  out.line(session_item(scoped_key("", n, "_response")), " = ", n);
  out.line(n, "_selection_ant = st.session_state.get(", scoped_key("pre_selected_aggrid_", n), ",[]) ");
  out.line(n, "_selection_changed = False");
  out.line(n, "_selection = None");
  out.line(n, "_action = None");
  out.line(n, "_multiselection = None");
  out.line(n, "_rowDoubleClicked = False");
  // The event may be None, empty or a text: only a mapping is looked into.
  out.line("if ", n, "  and \"event_data\" in ", n, " and isinstance(", n, "[\"event_data\"],dict) :");
  out.line("    if ", n, "[\"event_data\"].get(\"type\") == \"rowDoubleClicked\":");
  out.line("        ", n, "_rowDoubleClicked = True");
  out.line("if \"event_data\" in ", n, " and isinstance(", n, "[\"event_data\"],dict) and ", n,
           "[\"event_data\"].get(\"type\") == \"cellValueChanged\" and isinstance(", n,
           "[\"event_data\"].get(\"data\"),dict) and \"invisible_action\" in pd.DataFrame(", n,
           "[\"data\"]).columns.to_list() :");
  out.line("    ", n, "_action = next((pd.DataFrame.from_dict(", n,
           "[\"event_data\"][\"data\"],orient=\"index\").T).itertuples())");
}

// Without a row-id column the grid (through the host's adapter, which turns the add-on's row
// positions into the frame's own index labels) reports index labels as texts: rows are matched
// on their labels as text, which holds for a sorted or filtered frame and for any type of
// label, and the labels are what is remembered. With a row-id column, rows are matched on that
// column's values, compared as text on both sides.
void selection_block(Block& b, const std::string& data, const std::string& column) {
  const std::string& n = b.name();
  SourceWriter& out = b.out;
  const std::string col = quoted(column, '"');
  const std::string reported = n + "[\"selected_rows_id\"]";
  out.line("try:");
  out.line("    if \"selected_rows_id\" in ", n, " and ", reported, " is not None and len(", reported,
           ") > 0 and len(", data, ")>0:");
  if (column.empty()) {
    const std::string labels = data + ".index.astype(str).isin( " + reported + ")";
    out.line("        ", n, "_selection = ", data, ".loc[ ", labels, " ].iloc[0].to_dict() or None");
    out.line("        ", n, "_multiselection = ", data, ".loc[ ", labels, " ].to_dict(orient=\"records\") ");
    out.line("        ", remembered_key(n), " = [str(x) for x in ", reported, "]");
    out.line("    elif ", n, "_selection_ant != [] and st.session_state.first_load == True:");
    out.line("        ", n, "_selection = ", data, "[", data, "[\"\"].isin(", n,
             "_selection_ant) ].iloc[0].to_dict() or None");
    out.line("        ", n, "_multiselection = ", data, "[", data, "[\"\"].isin(", n,
             "_selection_ant) ].to_dict(orient=\"records\") ");
    out.line("        ", remembered_key(n), " = [ sel[\"\"] for sel in ", n, "_multiselection]");
  } else {
    const std::string keys = data + "[\"" + col + "\"].astype(str)";
    const std::string remembered = "[str(x) for x in " + n + "_selection_ant]";
    const std::string remember =
        "        " + remembered_key(n) + " = [ sel[\"" + col + "\"] for sel in " + n + "_multiselection]";
    out.line("        ", n, "_selection = ", data, ".loc[ ", keys, ".isin( ", reported,
             ") ].iloc[0].to_dict() or None");
    out.line("        ", n, "_multiselection = ", data, ".loc[ ", keys, ".isin( ", reported,
             ") ].to_dict(orient=\"records\") ");
    out.line(remember);
    out.line("    elif ", n, "_selection_ant != [] and st.session_state.first_load == True:");
    out.line("        ", n, "_selection = ", data, ".loc[", keys, ".isin(", remembered,
             ") ].iloc[0].to_dict() or None");
    out.line("        ", n, "_multiselection = ", data, ".loc[", keys, ".isin(", remembered,
             ") ].to_dict(orient=\"records\") ");
    out.line(remember);
  }
  out.line("    else:");
  out.line("        ", remembered_key(n), " = []");
  out.line(column.empty() ? "except:" : "except Exception as e:");
  out.line("     pass");
}

}  // namespace

void response_code(Block& b) {
  const Widget& w = b.widget;
  const std::string& n = b.name();
  SourceWriter& out = b.out;
  out.eol();
  response_lines(b);
  selection_block(b, w.text("data"), row_id_column(w));

  out.line(session_item(scoped_key("", n, "_selection")), " = ", n, "_selection");
  out.line(session_item(scoped_key("", n, "_multiselection")), " = ", n, "_multiselection");
  out.line("if  ", n, "_selection_ant != st.session_state.get(", scoped_key("pre_selected_aggrid_", n),
           ",[]):");
  out.line("    ", n, "_selection_changed = True");

  if (w.params.has("select_function") && !w.text("selection_mode").empty()) {
    for_each_line(w.strict_text("select_function"), [&](std::string_view line) { out.line(line); });
    out.eol();
  }
  if (!b.fragment) out.line("del ", n);
  out.eol();
}

}  // namespace codegen::grid
