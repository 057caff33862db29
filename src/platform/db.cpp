#include "platform/db.h"

#include "python/classes.h"
#include "python/control.h"

namespace db {
namespace {
py::Object connection_name(std::string_view connection) {
  return connection.empty() ? py::none() : py::str(connection);
}
}  // namespace

Db::Db(std::string_view connection)
    : db_(py::call(py::attribute("utils.library.db", "Db"), {},
                   {{"pdatabase", connection_name(connection)}})) {}

py::Object Db::frame(std::string_view sql, const Binds& binds) const {
  py::Object query = py::call_method(db_, "query", {sql, binds.dict});
  return py::call_method(query, "execute");
}

py::Rows Db::rows(std::string_view sql, const Binds& binds) const { return py::Rows(frame(sql, binds)); }

void Db::run(std::string_view sql, const Binds& binds) const {
  py::Object query = py::call_method(db_, "query", {sql, binds.dict});
  py::call_method(query, "execute", {}, {{"result", false}});
}

py::Object Db::insert(std::string_view table, const Binds& fields, const char* returning) const {
  return py::call_method(db_, "insert", {table, fields.dict}, {{"returning", returning}});
}

void Db::update(std::string_view table, const Binds& fields, const Binds& conditions) const {
  py::call_method(db_, "update", {table, fields.dict, conditions.dict}, {{"returning", py::none()}});
}

void Db::remove(std::string_view table, const Binds& conditions) const {
  py::call_method(db_, "delete", {table, conditions.dict}, {{"returning", py::none()}});
}

std::pair<bool, std::string> Db::check_syntax(std::string_view sql) const {
  py::Object query = py::call_method(db_, "query", {sql});
  py::Object result = py::call_method(query, "execute", {}, {{"checksyntax", true}});
  return {py::truth(result[0]), py::text(result[1])};
}

std::vector<std::string> connection_names() {
  std::vector<std::string> names;
  py::Object secrets = py::call(py::attribute("utils.library.resources", "secrets"));
  py::Object connections = py::call_method(secrets, "get", {"connections"});
  if (py::is_dict(connections))
    for (py::Handle name : connections) names.push_back(py::text(name));
  return names;
}

void transaction(const Db& outer, py::FunctionRef<void(Db&)> body) {
  py::with(py::call_method(outer.python(), "transaction"), [&](py::Handle inner) {
    Db db(py::nb::borrow(inner.is_none() ? outer.python() : inner));
    body(db);
  });
}

void transaction(py::FunctionRef<void(Db&)> body, std::string_view connection) {
  transaction(Db(connection), body);
}

}  // namespace db
