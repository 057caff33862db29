// The field definition dialog: one definition read into the session once per opening, edited
// in one form, and inserted, updated or deleted on submit.
#include <string>

#include "dyntypes/dyntypes.h"
#include "platform/db.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"

namespace dyntypes {
namespace {

constexpr const char* kTable = "dynamictypes_fields";
constexpr const char* kUnreadable = "formconfig_unreadable";  // why the stored configuration is kept as text

bool flag_of(py::Handle value) { return !py::is_missing(value) && py::truth(value); }

// The stored row into the session keys of its columns; a new definition starts shown in the
// form and the browser, first in sequence, as text. The options always come from this
// definition's own configuration, never from the one opened before.
void load(const std::string& mode, py::Handle id) {
  db::Db db;
  py::Object row = db.frame("select * from dynamictypes_fields where id = :id", {{"id", id}});
  py::call(py::attribute("pages.dash", "filetoscreen"), {row});
  if (mode == "CREATION") {
    session::set("showinform", true);
    session::set("showinbrowser", true);
    session::set("sequence", 1);
  }
  if (py::is_missing(session::get("type"))) session::set("type", "str");
  for (const char* key : {"showinform", "showinbrowser"}) session::set(key, flag_of(session::get(key)));
  session::set("field_options", nullptr);
  session::set("field_multiselection", false);
  session::set(kUnreadable, nullptr);
  py::Object config = session::get("formconfig");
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
        session::set(kUnreadable, py::str("não é um objeto JSON (" + problem + ")"));
        config = py::none();
      } else {
        config = parsed;
        session::set("formconfig", config);
      }
    }
    py::Object options = py::is_dict(config) ? py::call_method(config, "get", {"options"}) : py::none();
    if (!options.is_none() && !py::as_text(options)) {
      // Options of another shape (a list, a number) the dialog's text cannot show: kept as stored.
      session::set(kUnreadable, py::str("tem opções que não são um texto"));
    } else if (py::is_dict(config)) {
      session::set("field_options", options);
      session::set("field_multiselection",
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
bool save(const std::string& mode, py::Handle id, py::Handle dyntype_id) {
  db::Db db;
  if (mode == "DELETE") {
    db.remove(kTable, {{"id", id}});
    return true;
  }
  if (mode != "CREATION" && mode != "UPDATE") return true;
  const bool unreadable = mode == "UPDATE" && !py::is_missing(session::get(kUnreadable));
  if (unreadable && !py::text_or_empty(session::get("field_options")).empty()) {
    ui::error("As opções não foram gravadas: a configuração guardada deste campo " +
              py::text(session::get(kUnreadable)) +
              ", e mudá-las a substituiria. Apague as opções para gravar o resto.");
    return false;
  }
  py::Dict record =
      py::make_dict({{"dynamictypes_id", dyntype_id},
                     {"name", session::get("name")},
                     {"type", session::get("type")},
                     {"title", session::get("title")},
                     {"sequence", session::get("sequence")},
                     {"showinform", session::get("showinform")},
                     {"showinbrowser", session::get("showinbrowser")},
                     {"formconfig", field_config(py::text_or_empty(session::get("field_options")),
                                                 flag_of(session::get("field_multiselection")),
                                                 mode == "UPDATE" ? session::get("formconfig") : py::none())}});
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
  if (session::get("new_record").is(py::Value(true).object)) load(mode, id);

  bool submitted = false;
  py::Object unreadable = session::get(kUnreadable);
  if (mode == "UPDATE" && !py::is_missing(unreadable))
    ui::warning("A configuração guardada deste campo " + py::text(unreadable) + " e fica como está.");
  ui::in(ui::element("form", {"form_field"}), [&] {
    ui::number_input("Sequence", {{"step", 1}, {"key", "sequence"}});
    ui::selectbox("Type", py::Value(offered_kinds(py::text_or_empty(session::get("type")))),
                  {{"key", "type"}});
    ui::text_input("Name", {{"key", "name"}});
    ui::text_input("Title", {{"key", "title"}});
    ui::checkbox("Show in form", {{"key", "showinform"}});
    ui::text_area(
        "Options",
        {{"key", "field_options"},
         {"placeholder",
          "Lista de opções separados por ; ou <enter>, ou SQL:connection_name:QUERY SQL retornando uma "
          "coluna de valor"}});
    ui::checkbox("Multi selection", {{"key", "field_multiselection"}});
    ui::checkbox("Show in browser", {{"key", "showinbrowser"}});
    submitted = py::truth(ui::element("form_submit_button", {submit_label(mode)}));
  });
  if (!submitted) return;
  if (save(mode, id, dyntype_id)) ui::rerun();
}

}  // namespace dyntypes
