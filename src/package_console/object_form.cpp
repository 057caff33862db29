// The object dialog "Objects": one object of a package, created, updated, deleted or viewed.
// Each field keeps its value in the session under "<column>_<package id>_<object id>_<mode>", so
// forms of different objects, or in another mode, never share values.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "package_console/package_console.h"
#include "platform/db_tables.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/code_editor.h"

namespace package_console {
namespace {

constexpr const char* kLoadError = "Erro ao carregar as opções. Exclua e inclua novamente.";
constexpr const char* kNoFile = "Escolha o arquivo do objeto: nenhum arquivo foi enviado.";
constexpr const char* kFileLost =
    "Nada foi salvo: um arquivo escolhido antes de o servidor ser reiniciado não chegou a ele. "
    "Escolha o arquivo de novo (ou salve outra vez para manter o guardado).";

const std::vector<std::string> kTypes = {"SQL",    "Dash", "Report",       "Task",
                                         "Python", "File", "Dynamic Type", "Trigger"};

std::string text_of(py::Handle row, const char* column) {
  py::Object value = py::item(row, column);
  return py::is_missing(value) ? std::string() : py::text(value);
}

// A reference choice: the table its ids come from, in which order, and how an entry reads.
struct Reference {
  const char* type;
  const char* label;
  const char* table;
  std::vector<const char*> order;
  std::function<std::string(py::Handle)> shown;
};

const std::vector<Reference>& references() {
  static const std::vector<Reference> list = {
      {"Dynamic Type",
       "Dynamic Type",
       "dynamictypes",
       {"name"},
       [](py::Handle r) { return text_of(r, "title") + "-" + text_of(r, "name"); }},
      {"Dash",
       "Dashboard",
       "dashboard",
       {"groupname", "name"},
       [](py::Handle r) { return text_of(r, "groupname") + "-" + text_of(r, "name"); }},
      {"Report", "Report", "report", {"title"}, [](py::Handle r) { return text_of(r, "title"); }},
      {"Task", "Task", "tasks", {"title"}, [](py::Handle r) { return text_of(r, "title"); }},
      {"Trigger",
       "Trigger",
       "triggers",
       {"triggername"},
       [](py::Handle r) {
         return text_of(r, "connectionname") + " - " + text_of(r, "tablename") + " - " +
                text_of(r, "triggername");
       }},
  };
  return list;
}

const Reference* reference_of(std::string_view type) {
  for (const Reference& reference : references())
    if (type == reference.type) return &reference;
  return nullptr;
}

// The labels of the offered ids: format_func of the choice.
py::Object label_of(py::Dict labels, py::Object id) { return py::item(labels, id); }

struct Keys {
  std::string suffix;
  std::string of(std::string_view column) const { return std::string(column) + suffix; }
};

Keys keys_of(const std::string& mode, Id package, Id object) {
  return {"_" + std::to_string(package) + "_" + std::to_string(object) + "_" + mode};
}

// The form's inputs, by column: the page's keys name them.
const std::vector<const char*> kInputs = {"sequence", "type", "table_id", "connectionname",
                                          "destinationdirectory", "binaryfile"};

bool is_input(std::string_view column) {
  return std::find(kInputs.begin(), kInputs.end(), column) != kInputs.end();
}

// The columns read when an object opens; binaryfile is not among them.
const std::vector<std::pair<const char*, const char*>> kLoaded = {
    {"id", "id"},
    {"packges_id", "packges_id"},
    {"\"type\"", "type"},
    {"\"sequence\"", "sequence"},
    {"table_id", "table_id"},
    {"destinationdirectory", "destinationdirectory"},
    {"textofscript", "textofscript"},
    {"connectionname", "connectionname"}};

// The stored object into the session; a form drawn again for a press on a page an earlier
// server drew (`inputs` false) takes its inputs from what that page sent, and its editor goes on
// with the opening that page showed.
void load(const db::Db& db, const Keys& keys, Id object, bool inputs) {
  py::Dict columns;
  for (auto [expression, name] : kLoaded) columns[py::str(expression)] = py::str(name);
  py::Dict where;
  where["id"] = py::integer(object);
  py::Rows rows(db::select(db, "packages_objects", columns, where));
  for (auto [expression, name] : kLoaded)
    if (inputs || !is_input(name))
      session::set(keys.of(name), rows.empty() ? py::none() : py::Value(rows.at(0, name)).object);
  if (inputs)
    code_editor::reopen("ace_" + keys.of("textofscript"));
  else
    code_editor::resume("ace_" + keys.of("textofscript"));
}

py::Object held(const Keys& keys, const char* column) { return session::get(keys.of(column), nullptr); }

// A reference chosen under one type is an id of another list: a new type starts without one.
void forget_reference(py::Object reference_key) { session::erase(py::text(reference_key)); }

void reference_choice(const db::Db& db, const Reference& reference, const Keys& keys) {
  py::Dict order;
  for (const char* column : reference.order) order[py::str(column)] = py::str("asc");
  py::Rows rows(db::select(db, reference.table, py::str("*"), py::Dict(), order));
  py::List ids;
  py::Dict labels;
  for (size_t n = 0; n < rows.size(); ++n) {
    py::Handle id = rows.at(n, "id");
    ids.append(id);
    if (!py::truth(py::call_method(labels, "__contains__", {id})))
      labels[id] = py::str(reference.shown(rows.record(n)));
  }
  // A reference to a definition that is gone is not offered: the choice would show another one
  // and a save would point the object at it. The stored id stays under its key, and is saved.
  py::Object stored = held(keys, "table_id");
  if (!py::is_missing(stored) && !py::truth(py::call_method(labels, "__contains__", {stored})))
    py::raise("LookupError", "the referenced definition no longer exists");
  ui::selectbox(
      reference.label, ids,
      {{"format_func", py::callable("_init_package_console.packages_object_form.label", &label_of, labels)},
       {"key", keys.of("table_id")}});
}

void script_editor(const Keys& keys, const char* language) {
  std::string key = keys.of("textofscript");
  // The editor has a key of its own; the text lives under the column's key, which the SQL and
  // Python editors share, so switching between them keeps it.
  std::string text =
      code_editor::edit(session::get(key), code_editor::opening_key("ace_" + key),
                        {.language = language, .auto_update = true});
  session::set(key, text);
}

void type_fields(const db::Db& db, const std::string& type, const Keys& keys) {
  if (type == "SQL") {
    ui::text_input("Connection name", {{"key", keys.of("connectionname")}});
    script_editor(keys, "SQL");
  } else if (type == "Python") {
    script_editor(keys, "python");
  } else if (type == "File") {
    ui::file_uploader("File", {{"accept_multiple_files", false}, {"key", keys.of("binaryfile")}});
    ui::text_input("Directory+File name destination", {{"key", keys.of("destinationdirectory")}});
  } else if (const Reference* reference = reference_of(type)) {
    reference_choice(db, *reference, keys);
  }
}


// The bytes of the chosen file, or nullopt when no file is chosen or this server holds none of
// it (a file the page chose on an earlier server is named there as deleted).
std::optional<py::Object> uploaded(const Keys& keys) {
  py::Object file = session::get(keys.of("binaryfile"), nullptr);
  if (py::is_missing(file) ||
      py::is_instance(file, py::attribute("streamlit.runtime.uploaded_file_manager", "DeletedFile")))
    return std::nullopt;
  return py::call_method(file, "getvalue");
}

bool stored_file(const db::Db& db, Id object) {
  return !db.rows("select 1 from packages_objects where id = :id and binaryfile is not null",
                  {{"id", object}})
              .empty();
}

// Writes the form; false (after an error box) when a "File" object has no content to keep.
bool save(const db::Db& db, const std::string& mode, const Keys& keys, Id package, Id object) {
  if (mode == "DELETE") {
    db.remove("packages_objects", {{"id", object}});
    return true;
  }
  if (mode != "CREATION" && mode != "UPDATE") return true;
  py::Dict fields;
  if (mode == "CREATION") fields["packges_id"] = py::integer(package);
  fields["type"] = held(keys, "type");
  fields["sequence"] = held(keys, "sequence");
  for (const char* column : {"table_id", "textofscript", "connectionname", "destinationdirectory"})
    fields[column] = held(keys, column);
  const bool file = py::text(held(keys, "type")) == "File";
  if (!file) {
    fields["binaryfile"] = py::none();
  } else if (std::optional<py::Object> content = uploaded(keys)) {
    fields["binaryfile"] = *content;
  } else if (mode == "CREATION" || !stored_file(db, object)) {
    ui::error(kNoFile);
    return false;
  }  // else: an update keeps the stored bytes
  if (mode == "CREATION")
    db.insert("packages_objects", fields, nullptr);
  else
    db.update("packages_objects", fields, {{"id", object}});
  return true;
}

const char* button_label(const std::string& mode) {
  if (mode == "DELETE") return ":material/delete:";
  if (mode == "VIEW") return ":material/visibility:";
  return ":material/save:";
}

}  // namespace

py::Object object_form_body(py::Object packages) {
  return py::callable("_init_package_console.packages_object_form", &object_form, packages);
}

std::vector<std::string> object_form_keys(const std::string& mode, Id package, Id object) {
  const Keys keys = keys_of(mode, package, object);
  std::vector<std::string> all;
  for (const char* input : kInputs) all.push_back(keys.of(input));
  return all;
}

void object_form(py::Object packages, py::Object openingmode, py::Object package_id, py::Object object_id) {
  const std::string mode = py::text(openingmode);
  const Id package = py::as_int(package_id).value_or(0);
  const Id object = py::as_int(object_id).value_or(0);
  db::Db db(py::get(packages, "_conn"));
  const Keys keys = keys_of(mode, package, object);

  if (py::truth(session::get("first_load", false))) {
    session::set("first_load", false);
    load(db, keys, object, !py::truth(session::get("first_load_reopened", false)));
  }
  ui::in(ui::container(), [&] {
    ui::number_input("Sequence", {{"min_value", 1}, {"step", 1}, {"key", keys.of("sequence")}});
    py::Object forget = py::callable("_init_package_console.packages_object_form.type_changed",
                                     &forget_reference, py::str(keys.of("table_id")));
    py::Object type = ui::selectbox("Type", kTypes, {{"key", keys.of("type")}, {"on_change", forget}});
    if (!py::is_missing(type))
      py::guard([&] { type_fields(db, py::text(type), keys); },
                [](const py::Failure&) { ui::error(kLoadError); });
    if (!ui::button(button_label(mode))) return;
    // A file chosen on the page an earlier server drew stayed with that server: a form drawn
    // again for the press cannot tell it from none, which would keep the stored bytes unsaid.
    if (py::truth(session::get("first_load_reopened", false)) && mode != "DELETE" &&
        py::text_or_empty(held(keys, "type")) == "File" && !uploaded(keys)) {
      session::set("first_load_reopened", false);
      ui::error(kFileLost);
      return;
    }
    if (save(db, mode, keys, package, object)) ui::rerun();
  });
}

}  // namespace package_console
