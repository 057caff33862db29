// The page: a type chosen in the side bar, its table's rows in a browser, and the record form
// built from its field definitions.
#include <algorithm>
#include <string>

#include "dyndata/dyndata.h"
#include "platform/db.h"
#include "platform/db_tables.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/page_frame.h"

namespace dyndata {
namespace {

void brw_selected(py::VarArgs, py::VarKwargs) {}

std::string quote_identifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// The columns the type's table has; none when the name is no table.
std::vector<std::string> table_columns(const db::Db& db, const std::string& table) {
  std::vector<std::string> columns;
  py::guard(
      [&] {
        py::Rows rows(
            db.frame("select attname::text as name from pg_attribute where attrelid = to_regclass(:table)"
                     " and attnum > 0 and not attisdropped",
                     {{"table", db::quote_table(table)}}));
        for (size_t r = 0; r < rows.size(); ++r) columns.push_back(rows.text_at(r, "name"));
      },
      [](const py::Failure&) {});
  return columns;
}

// "ID Externo" and "id" first, then the browser fields in sequence: each name as a quoted
// identifier, its title (or, empty, its name) as the caption. A field named id keeps the
// caption "id" the browser needs; a divider or title has no column and is left out unless the
// table has one of its name.
std::vector<browser::Column> browser_columns(const db::Db& db, const std::string& table, Id type) {
  py::Rows fields(
      db.frame("select name, title, type from dynamictypes_fields"
               " where showinbrowser = true and dynamictypes_id = :id order by sequence asc",
               {{"id", type}}));
  std::vector<browser::Column> columns{{"externalid", "ID Externo"}, {"id", "id"}};
  std::vector<std::string> present;
  bool read_present = false;
  for (size_t r = 0; r < fields.size(); ++r) {
    const std::string name = fields.text_at(r, "name");
    const std::string kind = fields.text_at(r, "type");
    if (name == "id" || name.empty()) continue;
    if (kind == "divider" || kind == "title") {
      if (!read_present) present = table_columns(db, table), read_present = true;
      if (std::find(present.begin(), present.end(), name) == present.end()) continue;
    }
    std::string caption = fields.text_at(r, "title");
    if (caption.empty()) caption = name;
    const std::string expression = name == "externalid" ? name : quote_identifier(name);
    auto same = std::find_if(columns.begin(), columns.end(),
                             [&](const browser::Column& c) { return c.expression == expression; });
    if (same != columns.end())
      same->caption = caption;
    else
      columns.push_back({expression, caption});
  }
  return columns;
}

// The column a browser expression names: the expression is a name, or a quoted identifier.
std::string column_name(const std::string& expression) {
  if (expression.size() < 2 || expression.front() != '"') return expression;
  std::string name;
  for (size_t at = 1; at + 1 < expression.size(); ++at) {
    name += expression[at];
    if (expression[at] == '"') ++at;  // a doubled quote stands for one
  }
  return name;
}

std::string fingerprint(const std::vector<browser::Column>& columns) {
  std::string text;
  for (const browser::Column& column : columns) text += column.expression + '\x1f' + column.caption + '\x1e';
  return text;
}

// The form's check, in its write's transaction (the default connection joins it): the account may
// still open this page, and the type is still among those offered to it, as the side bar offers
// them. Either may have changed since the form opened.
void check_type_write(py::Object type, py::Object, py::Object, py::Object) {
  db::Db db;
  using page_frame::Admits;
  if (std::optional<std::string> refused = page_frame::stored_refusal(db, Admits::admins_and_developers))
    py::raise("PermissionError", *refused);
  std::optional<session::User> me = session::user();
  py::Rows offered = db.rows(
      "select t.id from dynamictypes t where t.id = :type and (t.type = 'public' or exists "
      "(select 1 from users u where u.id = :me and u.active is true and u.type = 'superadmin')) "
      "for share of t",
      {{"type", type}, {"me", me ? py::integer(me->id) : py::none()}});
  if (offered.empty())
    py::raise("PermissionError", "Este tipo não está mais entre os que sua conta pode alterar.");
}

}  // namespace

void draw_page() {
  session::User me = page_frame::open_page("Dynamic Data");
  db::Db db;
  std::vector<std::string> names;
  std::vector<Id> ids;
  ui::in(ui::sidebar(), [&] {
    ui::header("Manutenção da base de dados");
    py::Rows types(
        me.type == "superadmin"
            ? db.frame("select name, id from dynamictypes order by name asc")
            : db.frame("select name, id from dynamictypes where type = 'public' order by name asc"));
    for (size_t r = 0; r < types.size(); ++r) {
      names.push_back(types.text_at(r, "name"));
      ids.push_back(py::as_int(types.at(r, "id")).value_or(0));
    }
  });
  py::Object chosen = ui::element_in(ui::sidebar(), "selectbox", {"Tabela", py::Value(names)});
  if (py::is_missing(chosen)) return;
  const std::string table = py::text(chosen);
  const Id type = ids[std::find(names.begin(), names.end(), table) - names.begin()];

  // The table is made outside the system: say so rather than fail on it, and on a column it
  // lacks (the external id, or a field of the type) rather than end the page in a traceback.
  const std::vector<std::string> present = table_columns(db, table);
  if (present.empty()) {
    ui::error("A tabela \"" + table + "\" deste tipo não existe no banco de dados.");
    return;
  }
  std::vector<browser::Column> columns = browser_columns(db, table, type);
  for (const browser::Column& column : columns) {
    const std::string name = column_name(column.expression);
    if (std::find(present.begin(), present.end(), name) != present.end()) continue;
    ui::error("A tabela \"" + table + "\" deste tipo não tem a coluna \"" + name + "\".");
    return;
  }
  // Field settings written outside the field dialog (a package, by hand) may not make a form:
  // say which type and why, rather than end the page in a traceback.
  py::Object model;
  std::string problem;
  if (!py::guard([&] { model = record_model(py::str(table), py::integer(type)); },
                 [&](const py::Failure& failure) { problem = failure.message; })) {
    ui::error("Os campos do tipo \"" + table + "\" não formam um formulário: " + problem);
    return;
  }
  browser::Browser rows(table);
  // The cached rows were read with the columns of their time: read again when those changed.
  const std::string seen_key = rows.cache_key() + "_dyndata_columns";
  const std::string seen = fingerprint(columns);
  const bool changed = py::text(session::get(seen_key, "")) != seen;
  session::set(seen_key, seen);
  rows.columns(columns);
  rows.on_select(py::callable("_init_dyndata_console.brw_selected", &brw_selected));
  rows.form(browser::new_record(model),
            py::callable("_init_dyndata_console.check_type_write", &check_type_write, py::integer(type)));
  rows.show(changed);
}

}  // namespace dyndata
