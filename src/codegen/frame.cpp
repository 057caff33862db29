// Kind `dataframe`: the styled view, the registration for the viewer's column set-up, the
// user's saved column order and a height relative to the window before the call; and the
// selected rows kept in the session, with the widget's selection code, around it.
#include "codegen/keywords.h"

namespace codegen {
namespace {

// `<data>` without a trailing "_styled": the frame the selection reads rows from.
std::string frame_of(const std::string& data) {
  return data.ends_with("_styled") ? data.substr(0, data.size() - 7) : data;
}

void display_lines(Block& b) {
  Widget& w = b.widget;
  SourceWriter& out = b.out;
  const std::string& name = b.name();
  const std::string data = w.text("data");
  w.required("data");
  const std::string frame = frame_of(data);
  const std::string key = scoped_key("column_order_" + std::to_string(w.id) + "_", name);

  if (data.ends_with("_styled")) default_styled_view(out, frame + "_styled", frame);
  out.line(frame_registration(w));
  out.eol();
  out.line("if ", key,
           " not in st.session_state or st.session_state.first_load == True and "
           "st.session_state.get('user_data',None) is not None:");
  out.line("     ", session_item(key), " = get_Param('columns_def_", quoted(w.dashboard_codigo), "_", name,
           "_'+st.session_state.get('user_data',{}).get('login',''))");
  out.eol();
  out.line("column_order_", name, " = ", session_item(key));
  out.eol();
  out.put("column_order_", name, "_f = str(column_order_", name, ").split(\"|\") if column_order_", name,
          " != \"\" and column_order_", name, " is not None  else ", recorded_columns(data, w.dashboard_codigo),
          "  ");
  out.eol();
  b.cfg().set("column_order", "column_order_" + name + "_f");

  int number = b.generation.next_data_frame();
  const std::string height = w.required_text("height");
  if (height.ends_with("vh")) {
    out.line("setDataFrameHeight('", quoted(height), "',", std::to_string(number), ")");
    out.eol();
    b.cfg().set("height", "");
  }
}

bool has_selection(const Widget& w) {
  return w.params.has("select_function") && !w.text("selection_mode").empty();
}

// The key under which the framework keeps the element's state: the call's own key.
std::string state_of(Block& b) {
  const std::string prefix = "key=";
  for (const std::string& keyword : b.keywords)
    if (keyword.starts_with(prefix)) return session_item(keyword.substr(prefix.size()));
  return session_item(scoped_key("", b.name()));
}

void selection_code(SourceWriter& out, const Widget& w, int deeper) {
  for_each_line(w.strict_text("select_function"),
                [&](std::string_view line) { out.put("\n").blanks(deeper).blanks(out.indent()).put(line); });
  out.eol();
}

// Before the call: the selection callback, or the keyword that makes the call return its
// selection. Rows are taken by position, as the element reports them.
void selection_setup(Block& b) {
  Widget& w = b.widget;
  if (!has_selection(w)) return;
  w.required("on_select");
  const std::string on_select = w.text("on_select");
  if (on_select.empty()) {
    b.keywords.emplace_back("on_select=lambda: ...");
    return;
  }
  if (on_select != "def") return;

  // The callback reads the element's state, which the framework keeps only for a keyed call.
  bool keyed = false;
  for (const std::string& keyword : b.keywords) keyed = keyed || keyword.starts_with("key=");
  if (!keyed) b.keywords.push_back("key=" + scoped_key_expression("\"" + quoted(b.name(), '"') + "\""));

  const std::string& n = b.name();
  const std::string frame = frame_of(w.expression("data"));
  const std::string rows = state_of(b) + ".selection.rows";
  SourceWriter& out = b.out;
  for (const char* kind : {"_selection", "_multiselection"}) {
    const std::string kept = scoped_key("", n, kind);
    out.line(n, kind, " = None");
    out.line("if ", kept, " not in st.session_state:");
    out.line("    ", session_item(kept), " = None");
    out.line("else:");
    out.line("    ", n, kind, " = ", session_item(kept));
  }
  out.line("def ", n, "_on_select(*args,**kwargs):");
  out.line("    ", n, "_selection = None");
  out.line("    ", n, "_multiselection = None");
  out.line("    if len(", rows, ")>0:");
  out.line("        ", n, "_selection = ", frame, ".iloc[", rows, "].iloc[0].to_dict() ");
  out.line("        ", n, "_multiselection = ", frame, ".iloc[", rows, "].to_dict(orient=\"records\") ");
  out.line("    ", session_item(scoped_key("", n, "_selection")), " = ", n, "_selection");
  out.line("    ", session_item(scoped_key("", n, "_multiselection")), " = ", n, "_multiselection");
  selection_code(out, w, 4);
}

// After the call: the selection the call returned, kept in the session, and the selection
// code run while rows are selected.
void selection_readback(Block& b) {
  const Widget& w = b.widget;
  SourceWriter& out = b.out;
  const std::string& n = b.name();
  out.eol();
  if (has_selection(w)) {
    const std::string on_select = w.text("on_select");
    if (on_select.empty()) {
      const std::string frame = frame_of(w.expression("data"));
      const std::string one = session_item(scoped_key("", n, "_selection"));
      const std::string all = session_item(scoped_key("", n, "_multiselection"));
      out.line(n, "_selection_ant = st.session_state.get(", scoped_key("", n, "_multiselection"), ",[]) ");
      out.line(n, "_selection_changed = False");
      out.line(n, "_selection = None");
      out.line(n, "_multiselection = None");
      out.line(one, " = None");
      out.line(all, " = None");
      out.line("if len(", n, ".selection.rows)>0:");
      out.line("    ", n, "_selection = ", frame, ".iloc[", n, ".selection.rows].iloc[0].to_dict() ");
      out.line("    ", n, "_multiselection = ", frame, ".iloc[", n,
               ".selection.rows].to_dict(orient=\"records\") ");
      out.line("    ", one, " = ", n, "_selection");
      out.line("    ", all, " = ", n, "_multiselection");
      out.line("    if ", n, "_selection_ant != ", all, ":");
      out.line("        ", n, "_selection_changed = True");
      selection_code(out, w, 4);
    } else if (on_select != "def" && !w.strict_text("select_function").empty()) {
      out.line("if len(", n, ".selection.rows)>0:");
      selection_code(out, w, 4);
    }
  }
  out.eol();
}

const Registration data_frames({
    {.name = "dataframe",
     .steps = {.pre_code = display_lines, .before_call = selection_setup, .post_code = selection_readback}},
});

}  // namespace
}  // namespace codegen
