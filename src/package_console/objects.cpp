// What each type of package entry does when applied. Rows that a package carries are written
// by public id: the local row of the same non-blank public id is updated, else a new row is
// inserted; the row's own id never travels, and child rows (a report's data sources, a
// dynamic type's fields) replace the local ones under the local parent's id. Each such entry
// is one transaction: a failure leaves its row and its children as they were.
#include <algorithm>
#include <string>
#include <vector>

#include "package_console/package_console.h"
#include "platform/db.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/dashboard_ids.h"
#include "shared/transfer.h"

namespace package_console {
namespace {

// A type that carries a row of one of the system's tables, and the rows that hang from it.
struct Carried {
  const char* type;
  const char* row_key;  // where the entry holds the row
  const char* table;
  const char* child_table = nullptr;    // cleared when the row is updated
  const char* parent_key = nullptr;     // its column naming the row
  const char* children_key = nullptr;   // where the entry holds the children to insert: none for a
  const char* children_list = nullptr;  // dashboard, whose widgets never travel
  void (*check_public_id)(py::Handle) = nullptr;  // raises ValueError for one the type may not have
};

const std::vector<Carried> kCarried = {
    {"Dash", "dash", "dashboard", "dashboard_widget", "dashboard_id", nullptr, nullptr,
     &dashboard_ids::refuse_digits},
    {"Report", "rpt", "report", "report_datasource", "reportid", "rptds", "rpt_ds"},
    {"Dynamic Type", "dynamictypes", "dynamictypes", "dynamictypes_fields", "dynamictypes_id",
     "dyntypes_fields", "dyn_fields"},
    {"Task", "task", "tasks"},
    {"Trigger", "trigger", "triggers"},
};

bool has_key(py::Handle mapping, const char* key) {
  return py::is_dict(mapping) && py::truth(py::call_method(mapping, "__contains__", {key}));
}

py::Object required(py::Handle mapping, const char* key, const std::string& what) {
  if (!has_key(mapping, key)) py::raise("LookupError", what + " não tem a chave " + key);
  return py::item(mapping, key);
}

// A copy of a packaged row without its id.
py::Dict without_id(py::Handle row, const std::string& what) {
  if (!py::is_dict(row)) py::raise("ValueError", "O pacote não traz o registro de " + what);
  required(row, "id", "O registro de " + what);
  py::Dict copy = py::dict_of(row);
  py::call_method(copy, "pop", {"id"});
  return copy;
}

bool blank(py::Handle value) {
  return py::is_missing(value) || py::text(value).find_first_not_of(" \t\r\n") == std::string::npos;
}

void apply_row(const Carried& kind, const Entry& entry) {
  py::Dict row = without_id(py::call_method(entry.record, "get", {kind.row_key}), kind.table);
  py::Object publicid = required(row, "publicid", std::string("O registro de ") + kind.table);
  if (kind.check_public_id) kind.check_public_id(publicid);
  py::Object children = py::none();
  if (kind.children_key) {
    py::Object holder = required(entry.record, kind.children_key, "O objeto");
    children = py::is_dict(holder) ? py::call_method(holder, "get", {kind.children_list}) : py::none();
    if (!children.is_none() && !py::is_list(children))
      py::raise("ValueError", std::string("A lista ") + kind.children_list + " do pacote não é uma lista");
  }
  // The imports' own limit: a text no page can show is refused before anything is written.
  const long long most = transfer::text_limit();
  transfer::refuse_long_texts(row, most, kind.table);
  if (!children.is_none())
    for (py::Handle child : children)
      if (py::is_dict(child)) transfer::refuse_long_texts(child, most, kind.child_table);
  db::transaction([&](db::Db& db) {
    std::optional<Id> target;
    if (!blank(publicid)) {
      py::Rows found = db.rows(std::string("select id from ") + kind.table +
                                   " where publicid is not null and publicid = :publicid order by id limit 1",
                               {{"publicid", publicid}});
      if (!found.empty()) target = py::as_int(found.at(0, "id"));
    }
    if (target) {
      db.update(kind.table, row, {{"id", *target}});
      if (kind.child_table) db.remove(kind.child_table, {{kind.parent_key, *target}});
    } else {
      py::Rows made(db.insert(kind.table, row));
      target = py::as_int(made.at(0, "id"));
    }
    if (children.is_none()) return;
    for (py::Handle child : children) {
      py::Dict carried = without_id(child, kind.child_table);
      carried[kind.parent_key] = py::integer(*target);
      db.insert(kind.child_table, carried, nullptr);
    }
  });
}

void apply_sql(const Entry& entry) {
  py::Object name = required(entry.object, "connectionname", "O objeto");
  py::Object script = required(entry.object, "textofscript", "O objeto");
  // No name (null, as the object form writes an empty field) means the system database.
  std::string connection = py::is_missing(name) ? std::string() : py::text(name);
  if (!connection.empty()) {
    std::vector<std::string> names = db::connection_names();
    if (std::find(names.begin(), names.end(), connection) == names.end())
      py::raise("LookupError", "Conexão de nome " + connection + " não configurada");
  }
  if (py::is_missing(script)) py::raise("ValueError", "O objeto SQL não tem texto");
  db::Db(connection).run(py::text(script));
}

void apply_python(const Entry& entry) {
  py::Object source = required(entry.object, "textofscript", "O objeto");
  py::Object names = py::dict_of(py::get(py::import("utils.pyx._package_console"), "__dict__"));
  if (!has_key(names, "__builtins__")) py::set_item(names, "__builtins__", py::import("builtins"));
  py::call(py::attribute("builtins", "exec"), {source, names});
}

void apply_file(const Entry& entry) {
  py::Object path = required(entry.object, "destinationdirectory", "O objeto");
  py::Object content = required(entry.object, "binaryfile", "O objeto");
  if (blank(path)) py::raise("ValueError", "O objeto File não tem o caminho de destino");
  if (!py::as_text(content)) py::raise("ValueError", "O objeto File não tem conteúdo");
  // Decoded whole before the target is opened: a bad content leaves the file as it was.
  py::Object digits = py::call_method(content, "replace", {"\\x", ""});
  py::Object data = py::call_method(py::attribute("builtins", "bytes"), "fromhex", {digits});
  py::call_method(py::call(py::attribute("pathlib", "Path"), {path}), "write_bytes", {data});
}

}  // namespace

void apply_entry(const Entry& entry) {
  if (entry.type == "SQL") return apply_sql(entry);
  if (entry.type == "Python") return apply_python(entry);
  if (entry.type == "File") return apply_file(entry);
  for (const Carried& kind : kCarried)
    if (entry.type == kind.type) return apply_row(kind, entry);
  // Any other type: its heading and nothing else.
}

}  // namespace package_console
