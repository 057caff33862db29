#include "codegen/publish.h"

#include "codegen/generator.h"
#include "platform/cipher.h"
#include "platform/db.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/values.h"

namespace codegen {
namespace {

constexpr std::string_view marker = "{CRYPT3}|\n";

// The stored form: the marker line, then the Base64 text of the marshalled code object,
// enciphered under the installation key.
std::string stored_form(py::Handle source) {
  py::Object code = py::call(py::attribute("builtins", "compile"), {source, "<string>", "exec"});
  py::Object bytes = py::call(py::attribute("marshal", "dumps"), {code});
  py::Object base64 = py::call(py::attribute("base64", "b64encode"), {bytes});
  std::string payload = py::text(py::call_method(base64, "decode", {"utf-8"}));
  return std::string(marker) + cipher::encrypt(payload, cipher::code_key());
}

// A widget row as JSON: "Index" first, then every column; SQL nulls as the text "null",
// values JSON cannot hold (dates, decimals) as their text.
std::string snapshot(const py::Rows& rows, size_t i) {
  py::Dict row;
  row["Index"] = py::integer(static_cast<long long>(i));
  for (size_t c = 0; c < rows.columns().size(); ++c) {
    py::Handle cell = rows.at(i, c);
    row[py::str(rows.columns()[c])] = cell.is_none() ? py::str("null") : py::Object(py::Value(cell).object);
  }
  return py::to_json_with_text(row);
}

}  // namespace

void publish(py::Object dashid, py::Object source) {
  require_author();
  // Everything that can fail before writing is done first; the writes then commit together.
  py::Object user_id = py::call_method(session::get("user_data"), "get", {"id"});
  std::string stored = stored_form(source);
  db::transaction([&](db::Db& db) {
    db.update("dashboard", db::Binds({{"dashboardcode", stored}}), db::Binds({{"id", dashid}}));
    py::Rows point(
        db.insert("dashboard_savepoints",
                  db::Binds({{"dashboard_id", dashid}, {"users_id", user_id}, {"dashboardcode", stored}})));
    py::Object savepoint = py::Value(point.at(0, "id")).object;
    py::Rows widgets =
        db.rows("select * from dashboard_widget where dashboard_id = :id order by sequence, id",
                db::Binds({{"id", dashid}}));
    for (size_t i = 0; i < widgets.size(); ++i) {
      db.insert("dashboard_savepoints_widget",
                db::Binds({{"dashboard_id", dashid},
                           {"dashboard_savepoints_id", savepoint},
                           {"dashboard_widget_id", widgets.at(i, "id")},
                           {"jsonsavepoint", snapshot(widgets, i)}}),
                nullptr);
    }
  });
  ui::toast("Salvo");
}

}  // namespace codegen
