// Table reads and writes of the host's Db that give back the rows they touched, for code that
// needs those rows (the record form hands the affected id on). Conditions are a mapping of
// column to value, or a condition text with :name binds whose values go in `params`.
#pragma once
#include "platform/db.h"

namespace db {

py::Object select(const Db& db, std::string_view table, py::Handle columns, py::Handle conditions,
                  py::Handle orderby = py::Handle(), py::Handle params = py::Handle());
// Each gives a frame of the affected rows (all their columns; empty when none).
py::Object insert_rows(const Db& db, std::string_view table, py::Handle values);
py::Object update_rows(const Db& db, std::string_view table, py::Handle values, py::Handle conditions);
py::Object delete_rows(const Db& db, std::string_view table, py::Handle conditions);
// A table name as the host's writes quote it (schema-qualified names too).
std::string quote_table(std::string_view name);

}  // namespace db
