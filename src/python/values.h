// Plain values read from Python objects the way Python itself reads them.
#pragma once
#include "python/object.h"

#include <optional>

namespace py {

std::string text(Handle object);  // str(object)
std::string repr(Handle object);  // repr(object)
bool truth(Handle object);        // bool(object)
bool is_none(Handle object);
std::string type_name(Handle object);
std::optional<long long> as_int(Handle object);     // None unless an int (bools excluded)
std::optional<std::string> as_text(Handle object);  // None unless a str
// int(object) as a C++ integer: raises as int() does (ValueError for "abc", TypeError for None).
long long whole(Handle object);

// json.dumps / json.loads, with Python's own defaults (ensure_ascii, ", " separators).
std::string to_json(Handle object);
std::string to_json(Handle object, Kwargs options);
Object from_json(std::string_view text);
// json.dumps(object, default=str, **options): a value JSON has no form for (a date, a decimal)
// is written as its text.
std::string to_json_with_text(Handle object, Kwargs options = {});

Object str(std::string_view s);
Object bytes(std::string_view data);
Object integer(long long i);

// Missing cells (None, NaN, NaT, pandas.NA) count as missing.
bool is_missing(Handle value);
// str(value); "" for a missing value.
std::string text_or_empty(Handle value);

// A data frame read as rows of plain Python values: missing cells become None.
class Rows {
 public:
  explicit Rows(Handle frame);
  // Column names and row tuples as a driver gives them (None, or a float NaN, is missing).
  Rows(Handle names, Handle tuples);
  const std::vector<std::string>& columns() const { return columns_; }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // Column position by name, or -1.
  int column(std::string_view name) const;
  Handle at(size_t row, size_t column) const { return rows_[row][column]; }
  Handle at(size_t row, std::string_view column) const;
  std::string text_at(size_t row, std::string_view column) const;  // "" for missing
  // One row as {column: value}.
  Dict record(size_t row) const;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<Object>> rows_;
};

}  // namespace py
