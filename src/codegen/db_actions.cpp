// Kinds that write to a table (DbModel, DbInsert, DbUpdate, DbDelete), make a database object
// (Db), or bring in the code of another dashboard's widget (inherit).
#include "codegen/emitter.h"

namespace codegen {
namespace {

// The value as Python prints it, or `fallback` when it tests false.
std::string or_default(const Widget& w, const char* key, std::string_view fallback) {
  const Value& value = w.required(key);
  return value.truth() ? value.str() : std::string(fallback);
}

// A connection or table name that the statement puts between single quotes; the editor may
// have stored it quoted already.
std::string name_in_quotes(const Widget& w, const char* key) {
  // Quotes come off before they go on, so main and 'main' both end up as 'main'.
  return "'" + quoted(unquoted(w.text(key))) + "'";
}

// An absent flag and one that tests false both give False; any other value goes into the call as
// its own text, so it has to read as Python there.
std::string stop_flag(const Widget& w) {
  if (!w.params.has("stoponerror")) return "False";
  return w.truth("stoponerror") ? w.params.find("stoponerror")->str() : "False";
}

// "FTS:<key>" or "fts_<name>": the fields kept in the session by a file-to-screen hand-over.
std::string file_to_screen(std::string fields) {
  // FTS: is matched in this letter case only and dropped from the key, while fts_ is matched in
  // any case and stays in it: FTS:abc looks up 'abc', FTS_abc looks up 'FTS_abc'. Other text
  // passes through unchanged.
  if (fields.starts_with("FTS:"))
    return "screentofile(st.session_state.get('" + quoted(fields.substr(4)) + "'))";
  if (lower(fields).starts_with("fts_"))
    return "screentofile(st.session_state.get('" + quoted(fields) + "'))";
  return fields;
}

// A missing parameter takes the caller's `absent`, null turns into None, an empty text means 'id',
// and anything else is written as it stands. Missing has to be told from null, so the pointer is
// tested first.
std::string returning(const Widget& w, std::string_view absent) {
  const Value* value = w.params.find("returning");
  if (!value) return std::string(absent);
  if (value->is_null()) return "None";
  if (value->is_text() && value->str().empty()) return "'id'";
  return value->str();
}

void statement(Block& b, const std::string& text) {
  b.out.eol().put(text);
  b.out.eol();
}

void inherit(Block& b) {
  const Widget& w = b.widget;
  std::string dashboard = w.required("publicid").str();
  std::string widget = w.required("name").str();
  bool children = lower(w.strict_text("addchild", "false")) == "true";
  SourceWriter& out = b.out;
  int indent = out.indent();
  out.eol();
  // The nested run fills a writer of its own and hands back text whose first written row already
  // sits at `indent`, so it goes in as is. It raises instead when the same widget is already being
  // generated further up.
  std::string code = b.generation.inherit(dashboard, widget, children, indent);
  out.set_indent(indent);
  out.put(code);
  out.eol();
}

void db_object(Block& b) {
  statement(b, b.name() + " = Db(pdatabase=" + or_default(b.widget, "pdatabase", "None") + ")");
}

// Connection, table and fields are written here as Python expressions, without the quoting that
// name_in_quotes gives the insert, update and delete kinds; a literal name needs its own quotes in
// the stored value.
void db_model(Block& b) {
  const Widget& w = b.widget;
  std::string action = or_default(w, "action", "None");
  std::string connection = or_default(w, "pdatabase", "None");
  std::string table = or_default(w, "table", "None");
  std::string fields = or_default(w, "fields", "None");
  std::string filter = or_default(w, "filter", "{}");
  std::string params = or_default(w, "other_params", "{}");
  statement(b, b.name() + " = Db().model(action=" + action + ",pstop=" + stop_flag(w) +
                   ",pdatabase=" + connection + ",table=" + table + ",fields=" + file_to_screen(fields) +
                   ",filter=" + filter + ",params=" + params + ")");
}

std::string opening(const Widget& w) {
  w.required("pdatabase");
  w.required("table");
  return w.name + " = Db(pdatabase=" + name_in_quotes(w, "pdatabase") + ",pstop=" + stop_flag(w) + ")";
}

// With name r, pdatabase main, table t and neither stoponerror nor returning, the line reads r =
// Db(pdatabase='main',pstop=False).insert(table='t',fields=...,returning='id').
void db_insert(Block& b) {
  const Widget& w = b.widget;
  std::string head = opening(w);
  statement(b, head + ".insert(table=" + name_in_quotes(w, "table") + ",fields=" +
                   file_to_screen(w.expression("fields")) + ",returning=" + returning(w, "'id'") + ")");
}

void db_update(Block& b) {
  const Widget& w = b.widget;
  std::string head = opening(w);
  std::string fields = file_to_screen(w.expression("fields"));
  statement(b, head + ".update(table=" + name_in_quotes(w, "table") + ",fields=" + fields +
                   ",conditions=" + w.expression("filter") + ",returning=" + returning(w, "'id'") + ")");
}

void db_delete(Block& b) {
  const Widget& w = b.widget;
  std::string head = opening(w);
  statement(b, head + ".delete(table=" + name_in_quotes(w, "table") +
                   ",conditions=" + w.expression("filter") + ",returning=" + returning(w, "\"id\"") + ")");
}

const Registration db_actions({
    {.name = "inherit", .shape = Shape::db_action, .steps = {.own_lines = inherit}},
    {.name = "Db", .shape = Shape::db_action, .steps = {.own_lines = db_object}},
    {.name = "DbModel", .shape = Shape::db_action, .in_container = true, .steps = {.own_lines = db_model}},
    {.name = "DbInsert", .shape = Shape::db_action, .in_container = true, .steps = {.own_lines = db_insert}},
    {.name = "DbUpdate", .shape = Shape::db_action, .in_container = true, .steps = {.own_lines = db_update}},
    {.name = "DbDelete", .shape = Shape::db_action, .in_container = true, .steps = {.own_lines = db_delete}},
});

}  // namespace
}  // namespace codegen
