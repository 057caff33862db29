/*
 * Forwards whole-table reads and writes to the host's Db and hands back the frame it answers with.
 * The writes pass no returning argument, unlike those of the Db class, so the host's default
 * decides what comes back.
 */
#include "platform/db_tables.h"

namespace db {
namespace {
// A handle left at its default is invalid and cannot be passed to Python, so it becomes None.
py::Object or_none(py::Handle h) { return h.is_valid() ? py::nb::borrow(h) : py::none(); }
}  // namespace

py::Object select(const Db& db, std::string_view table, py::Handle columns, py::Handle conditions,
                  py::Handle orderby, py::Handle params) {
  return py::call_method(db.python(), "select",
                         {table, or_none(columns), or_none(conditions), or_none(orderby)},
                         {{"params", or_none(params)}});
}

py::Object insert_rows(const Db& db, std::string_view table, py::Handle values) {
  return py::call_method(db.python(), "insert", {table, values});
}

py::Object update_rows(const Db& db, std::string_view table, py::Handle values, py::Handle conditions) {
  return py::call_method(db.python(), "update", {table, values, conditions});
}

py::Object delete_rows(const Db& db, std::string_view table, py::Handle conditions) {
  return py::call_method(db.python(), "delete", {table, conditions});
}

std::string quote_table(std::string_view name) {
  return py::text(py::call(py::attribute("utils.library.db", "quote_table"), {name}));
}

}  // namespace db
