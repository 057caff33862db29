// utils.library.sqlbinds: the bind scanner, for the host's database layer.
#include "python/module.h"
#include "python/values.h"
#include "shared/sql_scan.h"

namespace {

// Python indexes text by code point; the scanner counts bytes of UTF-8.
size_t code_points(std::string_view text, size_t bytes) {
  size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character, so just the first byte of each is counted:
  // "é" is two bytes and one point.
  for (size_t i = 0; i < bytes; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  return count;
}

// Counts onward from the end of the bind before, so the text is not recounted from its start for
// each one; this relies on binds coming in order without overlap. In "é = :id" the five bytes
// before the colon are four points.
py::Object find_binds(std::string text, bool dotted) {
  py::List result;
  size_t bytes = 0, points = 0;
  for (const sql::Bind& bind : sql::find_binds(text, dotted ? sql::Names::dotted : sql::Names::plain)) {
    points += code_points(std::string_view(text).substr(bytes), bind.start - bytes);
    size_t start = points;
    points += code_points(std::string_view(text).substr(bind.start), bind.end - bind.start);
    bytes = bind.end;
    result.append(py::nb::make_tuple(start, points, bind.name));
  }
  return result;
}

// The pieces are views into text, so they become Python strings while it is alive.
py::Object split_statements(std::string text) {
  py::List result;
  for (std::string_view part : sql::split_statements(text)) result.append(py::str(part));
  return result;
}

}  // namespace

QORVA_MODULE(sqlbinds) {
  module.offer("find_binds", &find_binds,
               "Positions of the :name binds of an SQL text as (start, end, name), skipping strings, "
               "comments, dollar quotes and :: casts.",
               py::arg("sql"), py::arg("dotted", false));
  module.offer("split_statements", &split_statements,
               "The pieces of a script between the semicolons that stand outside strings and comments.",
               py::arg("sql"));
}
