/*
 * Puts the pandas calls for reading, copying and rewriting frames behind plain functions. The
 * exports to dictionaries go through plain, so missing cells reach them as None. To rewrite text
 * cells, texts_starting_with collects labels and values, the caller replaces values in place, and
 * assign writes them back under the same labels.
 */
#include "platform/frame.h"

#include "python/classes.h"
#include "python/values.h"

namespace frame {

size_t length(Handle df) { return py::length(df); }

bool has_column(Handle df, std::string_view name) {
  return py::truth(py::call_method(df.attr("columns"), "__contains__", {name}));
}

std::vector<std::string> column_names(Handle df) {
  std::vector<std::string> names;
  for (Handle column : df.attr("columns")) names.push_back(py::text(column));
  return names;
}

Object copy(Handle df) { return py::call_method(df, "copy"); }

// The cast to object comes first because a numeric or date column cannot hold None and would turn
// it back into NaN or NaT.
Object plain(Handle df) {
  Object as_objects = py::call_method(df, "astype", {"object"});
  return py::call_method(as_objects, "where", {py::call_method(df, "notna"), py::none()});
}

Object rows_where_in(Handle df, std::string_view column, const std::vector<long long>& values) {
  py::List wanted;
  for (long long v : values) wanted.append(py::integer(v));
  Object mask = py::call_method(df[py::str(column)], "isin", {wanted});
  return df.attr("loc")[mask];
}

Object column_dict(Handle df) { return py::call_method(plain(df), "to_dict"); }

Object records(Handle df) { return py::call_method(plain(df), "to_dict", {}, {{"orient", "records"}}); }

Object first(Handle df, std::string_view column) {
  // Position 0 does not exist in an empty frame, and iloc would raise.
  if (length(df) == 0) return py::none();
  Object cell = df[py::str(column)].attr("iloc")[py::integer(0)];
  return py::is_missing(cell) ? py::none() : cell;
}

std::vector<std::string> text_columns(Handle df) {
  Object chosen = py::call_method(df, "select_dtypes", {}, {{"include", py::Value({"object", "string"})}});
  return column_names(chosen);
}

Cells texts_starting_with(Handle df, std::string_view column, std::string_view prefix) {
  // In object dtype every cell is the value itself, whatever the column's own dtype.
  Object series = py::call_method(df[py::str(column)], "astype", {"object"});
  // Only text cells can match; other values in an object column are left alone.
  Object types = py::call_method(series, "map", {py::attribute("builtins", "type")});
  // Compares exact types, so an instance of a subclass of str does not count as a text.
  Object is_text = py::call_method(types, "eq", {py::attribute("builtins", "str")});
  Object strings = py::call_method(series, "where", {is_text, ""});
  Object mask = py::call_method(strings.attr("str"), "startswith", {prefix});
  // Selecting by mask needs real booleans: gaps become false, then the dtype is forced to bool.
  mask = py::call_method(mask, "fillna", {false});
  mask = py::call_method(mask, "astype", {py::attribute("builtins", "bool")});
  Cells cells;
  Object matching = series.attr("loc")[mask];
  cells.labels = matching.attr("index");
  for (Handle value : py::call_method(matching, "tolist")) cells.values.push_back(py::text(value));
  return cells;
}

// Values pair with labels by order, so a caller may change the values but must keep their number
// and sequence.
void assign(Handle df, const Cells& cells, std::string_view column) {
  if (cells.values.empty()) return;
  Object series = py::call(py::attribute("pandas", "Series"), {py::Value(cells.values)},
                           {{"index", cells.labels}, {"dtype", "object"}});
  Object loc = df.attr("loc");
  py::call_method(loc, "__setitem__", {py::tuple({cells.labels, py::str(column)}), series});
}

}  // namespace frame
