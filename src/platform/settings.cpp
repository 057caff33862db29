/*
 * Reads and writes text settings through the Python module utils.library.param. The typed readers
 * build on each other: integer() parses what text() gives, and text() converts what raw() gives.
 */
#include "platform/settings.h"

#include <charconv>

#include "python/classes.h"
#include "python/values.h"

namespace settings {

py::Object raw(std::string_view key, py::Value fallback) {
  return py::call(py::attribute("utils.library.param", "get_Param"), {key, fallback});
}

std::string text(std::string_view key, std::string_view fallback) {
  py::Object value = raw(key);
  if (value.is_none()) return std::string(fallback);
  std::string result = py::text(value);
  return result.empty() ? std::string(fallback) : result;
}

long long integer(std::string_view key, long long fallback) {
  std::string value = text(key);
  long long result = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
  // The whole text must be a number: "12" gives 12, while "12a" stops at the "a" and gives the
  // fallback, as do an empty text and a value too large for long long.
  if (error != std::errc() || end != value.data() + value.size()) return fallback;
  return result;
}

void set(std::string_view key, py::Value value) {
  py::call(py::attribute("utils.library.param", "set_Param"), {key, value});
}

py::Rows lookup_with_settings(const db::Db& db, std::string_view sql, const db::Binds& binds) {
  py::Object read = py::call_method(db.python(), "query", {sql, binds.dict});
  py::Object answer = py::call(py::attribute("utils.library.param", "with_settings"), {read});
  // The answer's first two items, in this order, make up the rows.
  return py::Rows(py::item(answer, 0), py::item(answer, 1));
}

}  // namespace settings
