// The frame of a widget block: markers, container, condition, fragment function, before
// lines, the kind's own steps, the call line, after-code and the fragment close.
#include "codegen/generator.h"
#include "codegen/keywords.h"
#include "shared/frame_lists.h"

namespace codegen {
namespace {

// Functions called by their bare name; openDialogDash also opens its whole block in its
// container.
const Registration bare_calls({
    {.name = "openDialogDash", .shape = Shape::bare_call, .in_container = true},
    {.name = "st_searchbox", .shape = Shape::bare_call},
    {.name = "st_metric", .shape = Shape::bare_call},
    {.name = "GoogleChart", .shape = Shape::bare_call},
    {.name = "st_ace", .shape = Shape::bare_call},
    {.name = "st_quill", .shape = Shape::bare_call},
    {.name = "qorva_notify", .shape = Shape::bare_call},
    {.name = "validade_cpf", .shape = Shape::bare_call},
    {.name = "validate_cnpj", .shape = Shape::bare_call},
    {.name = "validar_documento", .shape = Shape::bare_call},
    {.name = "df_to_xls", .shape = Shape::bare_call},
    {.name = "filetoscreen", .shape = Shape::bare_call},
    {.name = "screentofile", .shape = Shape::bare_call},
    {.name = "get_Param", .shape = Shape::bare_call},
    {.name = "set_Param", .shape = Shape::bare_call},
});

// Gives the Python expression the widget is drawn on. No master widget gives "st", a tabs widget
// "t1" with index 2 gives "t1[2]", "sidebar" gives "st.sidebar", and any other master is used by
// its own name. Columns and tabs without an index raise, because the list itself cannot hold a
// widget.
std::string container_of(const Widget& w) {
  if (w.masterwidget.empty()) return "st";
  if (w.typemaster == "columns" || w.typemaster == "tabs") {
    if (!w.masterwidgetindex)
      w.fail("ValueError", "its container '" + w.masterwidget + "' is a " + w.typemaster +
                               " container and needs the index of the column or tab");
    return w.masterwidget + "[" + *w.masterwidgetindex + "]";
  }
  if (w.masterwidget == "sidebar") return "st.sidebar";
  return w.masterwidget;
}

// The fragment flag: "true" in any letter case.
bool fragment_flag(const Widget& w) {
  // A missing or null parameter means no fragment; "True" and "TRUE" count like "true", and any
  // other text means false.
  const Value* value = w.params.find("fragment");
  if (!value || value->is_null()) return false;
  return lower(w.strict_text("fragment", "false")) == "true";
}

// A parameter that is absent gives false: only one that is present with length zero counts as
// empty.
bool empty_text(const Widget& w, const char* key) { return w.params.has(key) && w.length(key) == 0; }

void start_marker(Block& b) {
  b.out.put("\n### start of Name: ", b.name(), " - Type: ", b.type(), " ###");
  // The comment becomes a Python string statement, so it goes through triple_quoted to keep its
  // text from ending the string early.
  if (!b.widget.comment.empty()) b.out.put("\n\"\"\"\n", triple_quoted(b.widget.comment), "\n\"\"\"\n");
}

void end_marker(Block& b) {
  b.out.put("\n### end of Name: ", b.name(), " - Type: ", b.type(), " ###\n###\n");
}

void call_line(Block& b, const Kind& kind) {
  SourceWriter& out = b.out;
  // A method kind becomes `name = container.type(arguments)`. A bare function cannot be called on
  // a container, so outside "st" it is put under a `with` line instead, as in `with t1[0]:`
  // followed by `name = st_metric(...)`.
  std::string arguments = keyword_text(b);
  if (kind.shape == Shape::bare_call) {
    if (b.container != "st") {
      out.eol().put("with ", b.container, ":\n    ").blanks(out.indent());
    }
    out.put(b.name(), " = ", b.type(), "(", arguments, ")");
  } else {
    out.put(b.name(), " = ", b.container, ".", b.type(), "(", arguments, ")");
  }
}

// The after text runs under `if <name>:` when on_change or on_click is stored empty.
void after_code(Block& b) {
  const Widget& w = b.widget;
  if (!w.params.has("after") || w.type == "dataframe") return;
  std::string after = w.strict_text("after");
  if (after.empty()) return;
  // One of the two callbacks must be present and empty. With both absent, or with callback text
  // and no empty one, the after text is not written.
  if (!(empty_text(w, "on_change") || empty_text(w, "on_click"))) return;
  SourceWriter& out = b.out;
  out.eol().put("if ", b.name(), ":");
  // Every line gets the current indent plus four, so text of several lines stays inside the `if`.
  for_each_line(after, [&](std::string_view line) { out.put("\n    ").blanks(out.indent()).put(line); });
}

void fragment_close(Block& b) {
  SourceWriter& out = b.out;
  // Names assigned in the fragment function are local to it. The return hands the widget's value
  // out, and the call, back at the function's own level, binds it to the same name for the code
  // that follows.
  out.put("\n    ").blanks(b.fragment_indent).put("return ", b.name());
  out.put("\n").blanks(b.fragment_indent).put(b.name(), " = def_frag_", b.name(), "()\n\n");
}

}  // namespace

// Builds a Python expression, not a finished key: the scope is joined in when the generated code
// runs. With "a_", "grid" and "_k" the result is `"a_"+scope+"grid_k"`, where scope stands for the
// text of scope_name.
std::string scoped_key(std::string_view before, std::string_view name, std::string_view after) {
  return "\"" + quoted(before, '"') + "\"+" + std::string(scope_name) + "+\"" + quoted(name, '"') +
         quoted(after, '"') + "\"";
}

std::string scoped_key_expression(std::string_view expression) {
  if (expression == "None") return std::string(expression);  // no key: the framework's own identity
  // Matching quotes at both ends are not enough: `'a'+'b'` has them too, but is no single literal.
  // A quote or backslash inside therefore sends the expression to the general form below, and the
  // length check keeps a lone quote from matching itself.
  const bool literal =
      expression.size() >= 2 && (expression.front() == '"' || expression.front() == '\'') &&
      expression.back() == expression.front() &&
      expression.substr(1, expression.size() - 2).find_first_of("\"'\\") == std::string_view::npos;
  if (literal) return std::string(scope_name) + "+" + std::string(expression);
  // The str() call lets a key that is a number be joined to the scope text, where a plain + would
  // raise in Python.
  return std::string(scope_name) + "+str(" + std::string(expression) + ")";
}

// The key is a Python expression and is inserted without quotes, so the results of the two
// functions above fit here.
std::string session_item(const std::string& key) { return "st.session_state[" + key + "]"; }

// Gives one Python assignment that keeps a single entry per name, dashboard and scope. With A, B
// and C listed, registering B again replaces it in the middle, while a new D goes to the end.
std::string frame_registration(const Widget& w) {
  const std::string name = quoted(w.name, '"');
  const std::string dashboard = quoted(w.dashboard_codigo, '"');
  const std::string scope = std::string(scope_name);
  const std::string list = "st.session_state.wdg_columns_def";
  // Entries without a scope are read as having an empty one, so the comparison does not raise on
  // them.
  const std::string same = "(d.get(\"name\"), d.get(\"dashboard\"), d.get(\"scope\", \"\")) == (\"" + name +
                           "\", \"" + dashboard + "\", " + scope + ")";
  const std::string entry = "{\"name\": \"" + name + "\" ,\"type\":\"dataframe\", \"datasource\": \"" +
                            quoted(w.datasource, '"') + "\",\"id\":" + std::to_string(w.id) +
                            ", \"dashboard\": \"" + dashboard + "\", \"scope\": " + scope + "}";
  // In its place when listed already, so the dialogs keep the page's order.
  return list + " = [" + entry + " if " + same + " else d for d in " + list + "] if any(" + same +
         " for d in " + list + ") else " + list + " + [" + entry + "]";
}

void default_styled_view(SourceWriter& out, std::string_view view, std::string_view base) {
  const std::string name = quoted(view, '"');
  // Read through the dictionaries: inside a fragment's function the assignment below makes the
  // name local, so a plain read of the dashboard's own view would find it unbound.
  out.line(view, " = locals()[\"", name, "\"] if \"", name, "\" in locals() else globals().get(\"", name,
           "\")");
  // A view the dashboard has already made under this name is kept; the default formatting is only
  // applied when neither dictionary holds one.
  out.line("if ", view, " is None:");
  out.line("    ", view, " = ", base, ".style.format(format_values(", base, "))");
}

// Gives a Python expression with two nested searches: first an entry recorded by this dashboard in
// this scope, then any entry that holds the frame's name, and finally None. The reader of the
// expression must therefore be ready for None.
std::string recorded_columns(std::string_view data, std::string_view dashboard_code) {
  const std::string name = quoted(data, '"');
  const std::string dashboard = quoted(dashboard_code, '"');
  const std::string among = " for d in st.session_state.columns_def if \"" + name + "\" in d";
  const std::string own = "d.get(\"" + std::string(frame_lists::kSourceDashboard) + "\") == \"" + dashboard +
                          "\" and d.get(\"" + frame_lists::kSourceScope +
                          "\", \"\") == " + std::string(scope_name);
  return "next((d[\"" + name + "\"]" + among + " and " + own + "), next((d[\"" + name + "\"]" + among +
         "), None))";
}

// Unlike frame_registration, this drops the matching entry and appends the new one, so its
// position in the list can change. The column names are read from the frame when the generated
// line runs, so the frame must exist by then.
std::string columns_registration(std::string_view frame, std::string_view dashboard_code) {
  const std::string name = quoted(frame, '"');
  const std::string dashboard = quoted(dashboard_code, '"');
  const std::string key = frame_lists::kSourceDashboard;
  const std::string scope = std::string(scope_name);
  // An entry of another dashboard or embedding (an embedded one, or the host) stays; one without
  // a dashboard, from code generated before entries carried it, is replaced as before.
  return "st.session_state.columns_def = [d for d in st.session_state.columns_def if \"" + name +
         "\" not in d or (d.get(\"" + key + "\", \"" + dashboard + "\"), d.get(\"" +
         frame_lists::kSourceScope + "\", \"\")) != (\"" + dashboard + "\", " + scope + ")] + [{\"" + name +
         "\": [col for col in " + std::string(frame) + ".columns], \"" + key + "\": \"" + dashboard +
         "\", \"" + frame_lists::kSourceScope + "\": " + scope + "}]";
}

// Writes the block from the outside in: container, condition, fragment function, then the body.
// Each opener writes its own line and the indentation of the next one, then calls deeper(), so
// these pairs must stay together for the Python to nest properly.
void write_block(Widget& widget, SourceWriter& out, Generation& generation, int indent, bool rows_inside) {
  const Kind& kind = kind_of(widget.type);
  Block b{widget, out, generation};
  b.rows_inside = rows_inside;
  out.set_indent(indent);
  bool markers = generation.only_to_show();
  // Kinds that write their own code or a database action end in no call line, and so cannot become
  // fragments.
  bool calls = kind.shape == Shape::called || kind.shape == Shape::bare_call;

  if (markers) start_marker(b);
  b.container = container_of(widget);
  if (kind.in_container && b.container != "st") {
    out.eol().put("with ", b.container, ":\n    ").blanks(out.indent());
    out.deeper();
  }
  out.eol();
  // The condition is put into the `if` as it is written, so it must be a valid Python expression.
  // Everything after it, the fragment function included, sits under that `if`.
  if (!widget.condition.empty()) {
    out.put("if ", widget.condition, ":", "\n    ").blanks(out.indent());
    out.deeper();
  }
  // Only a block that ends in a call can be a fragment: its close calls the function. An
  // own-code or database block inside one would never run.
  if (calls && fragment_flag(widget)) {
    b.fragment = true;
    // Kept before the indent grows, because fragment_close needs the level of the `def` line to
    // call the function from outside it.
    b.fragment_indent = out.indent();
    out.put("@st.fragment\n").blanks(out.indent());
    out.put("def def_frag_", b.name(), "():\n    ").blanks(out.indent());
    out.deeper();
  }
  // The before lines are written inside the condition and the fragment function, so they run again
  // whenever the fragment does.
  if (widget.params.has("before")) {
    std::string before = widget.strict_text("before");
    if (!before.empty()) {
      for_each_line(before, [&](std::string_view line) { out.eol().put(line); });
      out.eol();
    }
  }
  if (widget.type == "st_quill") out.put("from streamlit_quill import st_quill\n").blanks(out.indent());
  if (widget.type == "st_ace") out.put("from streamlit_ace import st_ace\n").blanks(out.indent());

  // These kinds write their whole body themselves, so no keywords, call line or after text are
  // produced.
  if (kind.shape == Shape::own_code) {
    if (kind.steps.own_lines) kind.steps.own_lines(b);
    if (markers) end_marker(b);
    return;
  }
  if (kind.steps.pre_code) kind.steps.pre_code(b);
  // Comes after pre_code, so that lines written there precede whatever the keywords need, and
  // before call_line, which puts the gathered keywords between the parentheses.
  emit_keywords(b);
  // A database action does use the keywords, unlike an own-code block, but its own lines take the
  // place of the call.
  if (kind.shape == Shape::db_action) {
    if (kind.steps.own_lines) kind.steps.own_lines(b);
    return;
  }
  if (kind.steps.before_call) kind.steps.before_call(b);
  call_line(b, kind);
  after_code(b);
  // Must come before fragment_close: that writes the `return`, and lines after it in the function
  // would never run.
  if (kind.steps.post_code) kind.steps.post_code(b);
  if (b.fragment) fragment_close(b);
  if (markers) end_marker(b);
}

}  // namespace codegen
