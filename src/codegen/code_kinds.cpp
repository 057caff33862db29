// Kinds whose lines are the author's code or a call: dynamicdata, def, python, for, call_def,
// call_task, call_report, call_dash, IA_run and import_dash.
#include "codegen/emitter.h"

namespace codegen {
namespace {

// A mapping parameter written as is, or "{}" when it has no entries.
std::string mapping(const Widget& w, const char* key) {
  return w.length(key) > 0 ? w.required(key).str() : "{}";
}

void dynamicdata(Block& b) {
  const Widget& w = b.widget;
  const std::string& name = w.name;
  b.out.ended(name, " = Db().select(\"", quoted(w.required("table").str(), '"'),
              "\",fields=", mapping(w, "fields"), ",conditions=", mapping(w, "conditions"),
              ",orderby=", mapping(w, "orderby"), ")");
  b.out.put(columns_registration(name, w.dashboard_codigo), "\n\n");
}

void def_function(Block& b) {
  const Widget& w = b.widget;
  SourceWriter& out = b.out;
  if (w.params.has("decorators")) {
    out.blanks(out.indent()).put("\n");
    for_each_line(w.strict_text("decorators"),
                  [&](std::string_view line) { out.blanks(out.indent()).put(line, "\n"); });
    out.blanks(out.indent());
  }
  size_t args = w.length("args"), kwargs = w.length("kwargs");
  std::string parameters;
  if (args > 0 && kwargs > 0)
    parameters = w.strict_text("args") + "," + w.strict_text("kwargs");
  else if (kwargs > 0)
    parameters = w.strict_text("kwargs");
  else
    parameters = w.strict_text("args");
  std::string code = w.required_text("code");
  // The body is the code lines and the rows written deeper after this one; without either
  // the def line would stand alone.
  if (!b.rows_inside) w.expression("code");
  out.put("def ", w.name, "(", parameters, "):");
  for_each_line(code, [&](std::string_view line) { out.eol().put("    ", line); });
}

void python_code(Block& b) {
  for_each_line(b.widget.required_text("code"), [&](std::string_view line) { b.out.eol().put(line); });
}

void for_loop(Block& b) {
  const Widget& w = b.widget;
  SourceWriter& out = b.out;
  const Value* given = w.params.find("iterable");
  std::string iterable = !given || given->is_null() ? "None" : w.expression("iterable");
  out.ended("for ", w.expression("var"), " in ", iterable, ":");
  std::string after = w.strict_text("after");
  if (!after.empty())
    for_each_line(after, [&](std::string_view line) { out.put("\n    ").blanks(out.indent()).put(line); });
}

// The parameters of a call kind: none when they test false.
bool has_params(const Widget& w) { return w.required("params").truth(); }

void call_def(Block& b) {
  const Widget& w = b.widget;
  std::string callee = w.required("name").str();
  if (has_params(w))
    b.out.ended(w.name, " = ", callee, "(**dict(", w.required("params").str(), ") )");
  else
    b.out.ended(w.name, " = ", callee, "()");
}

void call_task(Block& b) {
  const Widget& w = b.widget;
  std::string task = quoted(w.required("name").str());
  if (has_params(w))
    b.out.ended(w.name, " = run_qorva_task('", task, "',**dict(", w.required("params").str(), ") )");
  else
    b.out.ended(w.name, " = run_qorva_task('", task, "' )");
}

void call_report(Block& b) {
  const Widget& w = b.widget;
  std::string report = quoted(w.required("name").str());
  if (has_params(w))
    b.out.ended(w.name, " = viewReport('", report, "',", w.required("params").str(), " )");
  else
    b.out.ended(w.name, " = viewReport('", report, "' )");
}

void call_dash(Block& b) {
  const Widget& w = b.widget;
  std::string dashboard = w.required("name").str();
  if (has_params(w))
    b.out.ended("openDash(", dashboard, ",", w.required("params").str(), " )");
  else
    b.out.ended("openDash(", dashboard, " )");
}

void ia_run(Block& b) {
  const Widget& w = b.widget;
  if (!w.truth("prompt")) return;
  std::string validate = w.empty("validate_user") ? "True" : w.strict_text("validate_user");
  std::string names = w.empty("globals") ? "{}" : w.strict_text("globals");
  b.out.ended("IA_run(", w.params.find("prompt")->str(), ",", validate, ",", names, " )");
}

// An absent, empty or null value.
bool unset(const Widget& w, const char* key) { return w.empty(key); }

void import_dash(Block& b) {
  const Widget& w = b.widget;
  std::string dashboard = w.expression("name");
  // The key defaults to the dashboard named, as a text; a quoted name keeps its own quotes out.
  std::string key = unset(w, "key") ? "'" + quoted(unquoted(dashboard)) + "'" : w.params.find("key")->str();
  // The flag is handed to importDash, which makes the embedded dashboard a fragment; a stored
  // "true" or "false" in any letter case is written as the Python word.
  std::string fragment = unset(w, "fragment") ? "False" : w.params.find("fragment")->str();
  if (lower(fragment) == "true")
    fragment = "True";
  else if (lower(fragment) == "false")
    fragment = "False";
  if (has_params(w))
    b.out.ended("importDash(", dashboard, ",", w.required("params").str(), " ,_key=", key,
                ",_fragment=", fragment, ")");
  else
    b.out.ended("importDash(", dashboard, " ,_key=", key, ",_fragment=", fragment, " )");
}

const Registration code_kinds({
    {.name = "dynamicdata", .shape = Shape::own_code, .steps = {.own_lines = dynamicdata}},
    {.name = "def", .shape = Shape::own_code, .steps = {.own_lines = def_function}},
    {.name = "python", .shape = Shape::own_code, .in_container = true, .steps = {.own_lines = python_code}},
    {.name = "for", .shape = Shape::own_code, .in_container = true, .steps = {.own_lines = for_loop}},
    {.name = "call_def", .shape = Shape::own_code, .in_container = true, .steps = {.own_lines = call_def}},
    {.name = "call_task", .shape = Shape::own_code, .in_container = true, .steps = {.own_lines = call_task}},
    {.name = "call_report",
     .shape = Shape::own_code,
     .in_container = true,
     .steps = {.own_lines = call_report}},
    {.name = "call_dash", .shape = Shape::own_code, .in_container = true, .steps = {.own_lines = call_dash}},
    {.name = "IA_run", .shape = Shape::own_code, .in_container = true, .steps = {.own_lines = ia_run}},
    {.name = "import_dash",
     .shape = Shape::own_code,
     .in_container = true,
     .steps = {.own_lines = import_dash}},
});

}  // namespace
}  // namespace codegen
