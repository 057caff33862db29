/*
 * Turns Python objects into C++ text, numbers and flags, and back, by asking Python itself through
 * its C API, builtins, json and pandas. The string conversions end in text, which throws Error
 * when Python reports a failure. Rows copies a whole frame, or a driver's names and tuples, into
 * vectors of owned objects at construction, so later lookups by row and column no longer touch the
 * source.
 */
#include "python/values.h"

#include <cmath>

#include "python/control.h"

namespace py {

std::string text(Handle object) {
  Py_ssize_t size = 0;
  nb::str s = nb::str(object);
  const char* data = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
  if (!data) throw Error();
  // The buffer belongs to s, so it is copied out before s goes away; the explicit size keeps
  // embedded null characters.
  return std::string(data, static_cast<size_t>(size));
}

std::string repr(Handle object) { return text(nb::repr(object)); }

bool truth(Handle object) {
  int result = PyObject_IsTrue(object.ptr());
  if (result < 0) throw Error();
  return result == 1;
}

bool is_none(Handle object) { return object.is_none(); }

std::string type_name(Handle object) { return text(object.type().attr("__name__")); }

std::optional<long long> as_int(Handle object) {
  // bool is a subclass of int in Python, so True would pass the first test alone. An int too large
  // for long long makes the cast throw instead of giving nullopt.
  if (!PyLong_Check(object.ptr()) || PyBool_Check(object.ptr())) return std::nullopt;
  return nb::cast<long long>(object);
}

std::optional<std::string> as_text(Handle object) {
  if (!PyUnicode_Check(object.ptr())) return std::nullopt;
  return text(object);
}

long long whole(Handle object) { return nb::cast<long long>(call(attribute("builtins", "int"), {object})); }

std::string to_json(Handle object) { return text(call(attribute("json", "dumps"), {object})); }

std::string to_json(Handle object, Kwargs options) {
  return text(call(attribute("json", "dumps"), {object}, options));
}

std::string to_json_with_text(Handle object, Kwargs options) {
  Dict kwargs = make_dict(options);
  // Set after the options are copied, so it replaces a "default" passed by the caller.
  kwargs["default"] = attribute("builtins", "str");
  return text(call(attribute("json", "dumps"), nb::make_tuple(object), kwargs));
}

Object from_json(std::string_view json) { return call(attribute("json", "loads"), {str(json)}); }

Object str(std::string_view s) { return nb::str(s.data(), s.size()); }

Object bytes(std::string_view data) { return nb::bytes(data.data(), data.size()); }

Object integer(long long i) { return nb::int_(i); }

bool is_missing(Handle value) {
  if (value.is_none()) return true;
  if (PyFloat_Check(value.ptr())) {
    double d = PyFloat_AS_DOUBLE(value.ptr());
    // NaN is the one double that is unequal to itself.
    return d != d;
  }
  if (PyUnicode_Check(value.ptr()) || PyLong_Check(value.ptr())) return false;
  // pandas.NA, NaT and numpy NaN: ask pandas, which knows them all.
  Object result = call(attribute("pandas", "isna"), {value});
  // For a list or an array pandas.isna answers with an array, which is not a bool, so such a value
  // counts as present.
  return PyBool_Check(result.ptr()) && result.ptr() == Py_True;
}

std::string text_or_empty(Handle value) { return is_missing(value) ? std::string() : text(value); }

Rows::Rows(Handle frame) {
  for (Handle column : frame.attr("columns")) columns_.push_back(text(column));
  // Through object dtype, every cell is a plain Python value; missing ones become None.
  Object plain = call_method(frame, "astype", {"object"});
  Object present = call_method(frame, "notna");
  Object values = call_method(call_method(plain, "where", {present, none()}), "to_numpy");
  for (Handle row : call_method(values, "tolist")) {
    std::vector<Object> cells;
    cells.reserve(columns_.size());
    for (Handle cell : row) cells.push_back(is_missing(cell) ? none() : nb::borrow(cell));
    rows_.push_back(std::move(cells));
  }
}

Rows::Rows(Handle names, Handle tuples) {
  for (Handle name : names) columns_.push_back(text(name));
  for (Handle row : tuples) {
    std::vector<Object> cells;
    cells.reserve(columns_.size());
    for (Handle cell : row) {
      // Only a float NaN is tested here, without the pandas call that is_missing may make.
      bool nan = PyFloat_Check(cell.ptr()) && std::isnan(PyFloat_AS_DOUBLE(cell.ptr()));
      cells.push_back(nan ? none() : nb::borrow(cell));
    }
    rows_.push_back(std::move(cells));
  }
}

int Rows::column(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i] == name) return static_cast<int>(i);
  return -1;
}

Handle Rows::at(size_t row, std::string_view column_name) const {
  int c = column(column_name);
  if (c < 0) raise("KeyError", std::string(column_name));
  // The handle is borrowed from rows_ and must not outlive this Rows; row is not range-checked.
  return rows_[row][static_cast<size_t>(c)];
}

std::string Rows::text_at(size_t row, std::string_view column_name) const {
  Handle cell = at(row, column_name);
  return cell.is_none() ? std::string() : text(cell);
}

Dict Rows::record(size_t row) const {
  Dict record;
  // With duplicate column names the last cell wins here, while column finds the first.
  for (size_t c = 0; c < columns_.size(); ++c) record[str(columns_[c])] = rows_[row][c];
  return record;
}

}  // namespace py
