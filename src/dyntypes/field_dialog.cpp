// The field definition dialog: one definition read into the session once per opening, edited
// in one form, and inserted, updated or deleted on submit.
#include <string>

#include "dyntypes/dyntypes.h"
#include "platform/db.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"

namespace dyntypes {
namespace {

constexpr const char* kTable = "dynamictypes_fields";
constexpr const char* kUnreadable = "formconfig_unreadable";  // why the stored configuration is kept as text
const std::vector<const char*> kInputs = {"sequence",      "type",          "name",
                                          "title",         "showinform",    "field_options",
                                          "field_multiselection", "showinbrowser"};

// One form's session keys: the column's name after the type, the mode and the field.
struct Keys {
  std::string prefix;
  Keys(const std::string& mode, Id field, Id type)
      : prefix("field_" + std::to_string(type) + "_" + mode + "_" + std::to_string(field) + "_") {}
  std::string of(std::string_view column) const { return prefix + std::string(column); }
};

bool flag_of(py::Handle value) { return !py::is_missing(value) && py::truth(value); }

// The stored row into the session keys of its columns; a new definition starts shown in the
// form and the browser, first in sequence, as text. The options always come from this
// definition's own configuration, never from the one opened before. A form drawn again for a
// press takes its inputs from what the page sent: only what they do not show is read then.
void load(const Keys& keys, const std::string& mode, py::Handle id, bool inputs) {
  db::Db db;
  py::Object row = db.frame("select * from dynamictypes_fields where id = :id", {{"id", id}});
  if (inputs) {
    py::call(py::attribute("pages.dash", "filetoscreen"), {row, py::str(keys.prefix)});
    if (mode == "CREATION") {
      session::set(keys.of("showinform"), true);
      session::set(keys.of("showinbrowser"), true);
      session::set(keys.of("sequence"), 1);
    }
    if (py::is_missing(session::get(keys.of("type")))) session::set(keys.of("type"), "str");
    for (const char* key : {"showinform", "showinbrowser"})
      session::set(keys.of(key), flag_of(session::get(keys.of(key))));
    session::set(keys.of("field_options"), nullptr);
    session::set(keys.of("field_multiselection"), false);
  } else {
    py::Rows stored =
        db.rows("select type, formconfig from dynamictypes_fields where id = :id", {{"id", id}});
    auto stored_value = [&](const char* column) {
      return stored.empty() ? py::none() : py::Value(stored.at(0, column)).object;
    };
    session::set(keys.of("formconfig"), stored_value("formconfig"));
    session::set(keys.of("stored_type"), stored_value("type"));
  }
  session::set(keys.of(kUnreadable), nullptr);
  py::Object config = session::get(keys.of("formconfig"));
  if (!py::is_missing(config) && !(py::as_text(config) && py::text(config).empty())) {
    if (py::as_text(config)) {
      // A configuration written by hand or by a package may be no JSON object: it is kept as it
      // is, and said, rather than replaced by what the dialog shows.
      std::string problem;
      py::Object parsed = py::none();
      py::guard([&] { parsed = py::from_json(py::text(config)); },
                [&](const py::Failure& failure) { problem = failure.message; });
      if (problem.empty() && !py::is_dict(parsed)) problem = "não é um objeto JSON";
      if (!problem.empty()) {
        session::set(keys.of(kUnreadable), py::str("não é um objeto JSON (" + problem + ")"));
        config = py::none();
      } else {
        config = parsed;
        session::set(keys.of("formconfig"), config);
      }
    }
    py::Object options = py::is_dict(config) ? py::call_method(config, "get", {"options"}) : py::none();
    if (!options.is_none() && !py::as_text(options)) {
      // Options of another shape (a list, a number) the dialog's text cannot show: kept as stored.
      session::set(keys.of(kUnreadable), py::str("tem opções que não são um texto"));
    } else if (py::is_dict(config) && inputs) {
      session::set(keys.of("field_options"), options);
      session::set(keys.of("field_multiselection"),
                   flag_of(py::call_method(config, "get", {"multiselection", false})));
    }
  }
  session::set("new_record", false);
}

const char* submit_label(const std::string& mode) {
  if (mode == "DELETE") return ":material/delete:";
  if (mode == "VIEW") return ":material/visibility:";
  return ":material/save:";
}

// False when the save is refused (said in the dialog).
bool save(const Keys& keys, const std::string& mode, py::Handle id, py::Handle dyntype_id) {
  db::Db db;
  if (mode == "DELETE") {
    db.remove(kTable, {{"id", id}});
    return true;
  }
  if (mode != "CREATION" && mode != "UPDATE") return true;
  const bool unreadable = mode == "UPDATE" && !py::is_missing(session::get(keys.of(kUnreadable)));
  if (unreadable && !py::text_or_empty(session::get(keys.of("field_options"))).empty()) {
    ui::error("As opções não foram gravadas: a configuração guardada deste campo " +
              py::text(session::get(keys.of(kUnreadable))) +
              ", e mudá-las a substituiria. Apague as opções para gravar o resto.");
    return false;
  }
  py::Dict record =
      py::make_dict({{"dynamictypes_id", dyntype_id},
                     {"name", session::get(keys.of("name"))},
                     {"type", session::get(keys.of("type"))},
                     {"title", session::get(keys.of("title"))},
                     {"sequence", session::get(keys.of("sequence"))},
                     {"showinform", session::get(keys.of("showinform"))},
                     {"showinbrowser", session::get(keys.of("showinbrowser"))},
                     {"formconfig",
                      field_config(py::text_or_empty(session::get(keys.of("field_options"))),
                                   flag_of(session::get(keys.of("field_multiselection"))),
                                   mode == "UPDATE" ? session::get(keys.of("formconfig")) : py::none())}});
  if (unreadable) py::call_method(record, "pop", {"formconfig"});  // kept as it is stored
  if (mode == "CREATION")
    db.insert(kTable, db::Binds(record), nullptr);
  else
    db.update(kTable, db::Binds(record), {{"id", id}});
  return true;
}

}  // namespace

void field_dialog(py::Object openingmode, py::Object id, py::Object dyntype_id) {
  const std::string mode = py::text_or_empty(openingmode);
  const Keys keys(mode, py::as_int(id).value_or(0), py::as_int(dyntype_id).value_or(0));
  if (session::get("new_record").is(py::Value(true).object))
    load(keys, mode, id, !py::truth(session::get("new_record_reopened", false)));

  bool submitted = false;
  py::Object unreadable = session::get(keys.of(kUnreadable));
  if (mode == "UPDATE" && !py::is_missing(unreadable))
    ui::warning("A configuração guardada deste campo " + py::text(unreadable) + " e fica como está.");
  // The kinds offered follow the one shown, or the stored one in a form drawn again for a press.
  py::Object kind = session::get(keys.of("type"));
  if (py::is_missing(kind)) kind = session::get(keys.of("stored_type"));
  ui::in(ui::element("form", {keys.of("form")}), [&] {
    ui::number_input("Sequence", {{"step", 1}, {"key", keys.of("sequence")}});
    ui::selectbox("Type", py::Value(offered_kinds(py::text_or_empty(kind))), {{"key", keys.of("type")}});
    ui::text_input("Name", {{"key", keys.of("name")}});
    ui::text_input("Title", {{"key", keys.of("title")}});
    ui::checkbox("Show in form", {{"key", keys.of("showinform")}});
    ui::text_area(
        "Options",
        {{"key", keys.of("field_options")},
         {"placeholder",
          "Lista de opções separados por ; ou <enter>, ou SQL:connection_name:QUERY SQL retornando uma "
          "coluna de valor"}});
    ui::checkbox("Multi selection", {{"key", keys.of("field_multiselection")}});
    ui::checkbox("Show in browser", {{"key", keys.of("showinbrowser")}});
    submitted = py::truth(ui::element("form_submit_button", {submit_label(mode)}));
  });
  if (!submitted) return;
  if (save(keys, mode, id, dyntype_id)) ui::rerun();
}

py::Object field_dialog_body() {
  return py::callable("_init_dyntype_console.show_form_dyntype_field", &field_dialog);
}

std::vector<std::string> field_form_keys(const std::string& mode, Id field, Id type) {
  const Keys keys(mode, field, type);
  std::vector<std::string> all;
  for (const char* input : kInputs) all.push_back(keys.of(input));
  return all;
}

bool field_form_reopens(const std::string& mode, Id field, Id type) {
  return ui::reopens(field_dialog_body(), field_form_keys(mode, field, type));
}

}  // namespace dyntypes
