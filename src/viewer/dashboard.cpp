#include "viewer/dashboard.h"

#include <algorithm>

#include "platform/db.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/dashboard_ids.h"

namespace viewer {
namespace {

long long as_integer(py::Handle value) {
  if (auto i = py::as_int(value)) return *i;
  return py::whole(value);
}

// The rows an address names: a run of digits is the id, then (an older row's) public id; any
// other text the public id.
py::Rows named_rows(const db::Db& db, py::Handle id, const std::string& text) {
  if (dashboard_ids::digits_only(text)) {  // as a number: a long run of digits finds nothing
    py::Rows by_id =
        db.rows("select * from dashboard where name not ilike '#%' and  id = :id",
                db::Binds({{"id", py::call(py::attribute("builtins", "int"), {py::str(text)})}}));
    if (!by_id.empty()) return by_id;
  }
  if (text.find('\0') != std::string::npos)  // no public id holds one, and the database takes none
    return db.rows("select * from dashboard where false");
  return db.rows("select * from dashboard where name not ilike '#%' and publicid = :id order by id limit 1",
                 db::Binds({{"id", id}}));
}

}  // namespace

py::Object load_dashboard(py::Handle id) {
  py::Rows rows = named_rows(db::Db(), id, py::text(id));
  if (rows.empty()) {
    ui::error("Dashboard não localizado");
    return py::none();
  }
  return py::call(py::attribute("streamlit.util", "AttributeDictionary"), {rows.record(0)});
}

py::Object column(py::Handle row, const char* name) {
  if (py::is_dict(row)) {
    py::Object value = py::call_method(row, "get", {name});
    return py::is_missing(value) ? py::none() : value;
  }
  py::Object value = py::get(row, name, nullptr);
  return py::is_missing(value) ? py::none() : value;
}

std::string column_text(py::Handle row, const char* name) {
  py::Object value = column(row, name);
  return value.is_none() ? std::string() : py::text(value);
}

bool is_public(py::Handle row) {
  py::Object value = column(row, "public");
  return !value.is_none() && py::truth(value);
}

std::string state_id(py::Handle row) {
  std::string publicid = column_text(row, "publicid");
  return publicid.empty() ? column_text(row, "id") : publicid;
}

long long numeric_id(py::Handle row) { return as_integer(column(row, "id")); }

Access access_to(py::Handle row, py::Object* permissions) {
  if (is_public(row)) return Access::granted;
  if (!session::has("role")) return Access::needs_login;
  if (!session::has("_dash_permissions")) py::call(py::attribute("pages.menu", "buscaDashboards"));
  py::Object frame = session::get("_dash_permissions");
  if (permissions) *permissions = frame;
  if (frame.is_none()) return Access::refused;
  long long wanted = numeric_id(row);
  for (py::Handle id : py::call_method(frame["id"], "tolist"))
    if (!py::is_missing(id) && as_integer(id) == wanted) return Access::granted;
  return Access::refused;
}

}  // namespace viewer
