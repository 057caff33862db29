// utils.library.db_columns: the columns of a result the driver holds, read straight from its
// cells into arrays that the host made, with no Python object made for a cell of a number or a
// time stamp. The driver's own library (libpq) is the one already loaded in the process.
#include <dlfcn.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db_columns/cells.h"
#include "python/arrays.h"
#include "python/module.h"
#include "python/values.h"

namespace {

struct Result;  // libpq's PGresult

// The few functions of libpq that read a result, from the copy the driver loaded.
class Libpq {
 public:
  explicit Libpq(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    if (!handle_) return;
    ntuples = reinterpret_cast<decltype(ntuples)>(dlsym(handle_, "PQntuples"));
    nfields = reinterpret_cast<decltype(nfields)>(dlsym(handle_, "PQnfields"));
    ftype = reinterpret_cast<decltype(ftype)>(dlsym(handle_, "PQftype"));
    value = reinterpret_cast<decltype(value)>(dlsym(handle_, "PQgetvalue"));
    length = reinterpret_cast<decltype(length)>(dlsym(handle_, "PQgetlength"));
    null = reinterpret_cast<decltype(null)>(dlsym(handle_, "PQgetisnull"));
  }
  ~Libpq() {
    if (handle_) dlclose(handle_);
  }
  Libpq(const Libpq&) = delete;
  Libpq& operator=(const Libpq&) = delete;

  bool ready() const { return handle_ && ntuples && nfields && ftype && value && length && null; }

  int (*ntuples)(const Result*) = nullptr;
  int (*nfields)(const Result*) = nullptr;
  unsigned (*ftype)(const Result*, int) = nullptr;
  char* (*value)(const Result*, int, int) = nullptr;
  int (*length)(const Result*, int, int) = nullptr;
  int (*null)(const Result*, int, int) = nullptr;

 private:
  void* handle_;
};

// How a column's cells become array items; the host names each kind.
enum class Kind { integer, real, exact_real, boolean, text, day, local_time, instant };

std::optional<Kind> kind_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Kind> kinds[] = {
      {"integer", Kind::integer},       {"real", Kind::real},       {"exact_real", Kind::exact_real},
      {"boolean", Kind::boolean},       {"text", Kind::text},       {"day", Kind::day},
      {"local_time", Kind::local_time}, {"instant", Kind::instant},
  };
  for (auto [known, kind] : kinds)
    if (known == name) return kind;
  return {};
}

constexpr int64_t kNotATime = std::numeric_limits<int64_t>::min();  // numpy's NaT

// One column into its arrays (see `read_columns`); false at the first cell it does not read.
bool read_column(const Libpq& pq, const Result* result, int rows, int column, Kind kind, py::Handle values,
                 py::Handle missing) {
  auto text = [&](int row) {
    return std::string_view(pq.value(result, row, column), pq.length(result, row, column));
  };
  auto numbers = [&](auto read, auto* out, auto absent) {
    for (int row = 0; row < rows; ++row) {
      if (pq.null(result, row, column)) {
        out[row] = absent;
        continue;
      }
      auto number = read(text(row));
      if (!number) return false;
      out[row] = *number;
    }
    return true;
  };
  switch (kind) {
    case Kind::integer:
    case Kind::boolean: {
      py::ArrayMemory absent(missing, 1, rows);
      bool* gone = absent.items<bool>();
      for (int row = 0; row < rows; ++row) gone[row] = pq.null(result, row, column);
      if (kind == Kind::boolean) {
        py::ArrayMemory memory(values, 1, rows);
        bool* out = memory.items<bool>();
        for (int row = 0; row < rows; ++row) {
          if (gone[row]) continue;
          std::string_view cell = text(row);
          if (cell != "t" && cell != "f") return false;
          out[row] = cell == "t";
        }
        return true;
      }
      py::ArrayMemory memory(values, sizeof(int64_t), rows);
      return numbers(cells::integer, memory.items<int64_t>(), int64_t{0});
    }
    case Kind::real:
    case Kind::exact_real: {
      py::ArrayMemory memory(values, sizeof(double), rows);
      double nan = std::numeric_limits<double>::quiet_NaN();
      return kind == Kind::real ? numbers(cells::real, memory.items<double>(), nan)
                                : numbers(cells::exact_real, memory.items<double>(), nan);
    }
    case Kind::local_time:
    case Kind::instant: {
      py::ArrayMemory memory(values, sizeof(int64_t), rows);
      return kind == Kind::local_time ? numbers(cells::local_time, memory.items<int64_t>(), kNotATime)
                                      : numbers(cells::instant, memory.items<int64_t>(), kNotATime);
    }
    case Kind::text: {
      py::ObjectCells out(values, rows);
      for (int row = 0; row < rows; ++row)
        if (!pq.null(result, row, column)) {
          std::string_view cell = text(row);
          out.put(row, py::utf8(cell.data(), cell.size()));
        }
      return true;
    }
    case Kind::day: {
      py::ObjectCells out(values, rows);
      py::Dates dates;
      // A column of dates holds few distinct ones: each is made once and shared.
      std::unordered_map<int, py::Object> made;
      for (int row = 0; row < rows; ++row) {
        if (pq.null(result, row, column)) continue;
        std::optional<cells::Day> day = cells::day(text(row));
        if (!day) return false;
        int key = (day->year * 100 + day->month) * 100 + day->day;
        auto found = made.find(key);
        if (found == made.end()) found = made.emplace(key, dates.make(day->year, day->month, day->day)).first;
        out.put(row, found->second);
      }
      return true;
    }
  }
  return false;
}

// columns: (position, kind, values, missing) for each column to read. Integers fill int64
// values and a bool `missing`; reals fill float64 with NaN for null; booleans fill bool values
// and `missing`; texts and days fill object arrays made of None; time stamps fill int64
// microseconds since 1970 (UTC for an instant) with NaT's for null. False when the library is
// not loaded, the result is not the one described, or a cell is one that only the driver reads.
bool read_columns(std::string libpq, long long address, long long rows, long long fields,
                  py::Object columns) {
  Libpq pq(libpq);
  const auto* result = reinterpret_cast<const Result*>(static_cast<uintptr_t>(address));
  if (!pq.ready() || !result || pq.ntuples(result) != rows || pq.nfields(result) != fields) return false;
  for (py::Handle entry : columns) {
    py::Tuple spec = py::nb::borrow<py::Tuple>(entry);
    int column = static_cast<int>(py::whole(spec[0]));
    std::optional<Kind> kind = kind_named(py::text(spec[1]));
    if (!kind || column < 0 || column >= fields) return false;
    if (!read_column(pq, result, static_cast<int>(rows), column, *kind, spec[2], spec[3])) return false;
  }
  return true;
}

}  // namespace

QORVA_MODULE(db_columns) {
  module.offer("read_columns", &read_columns,
               "Fills the arrays of (position, kind, values, missing) from the cells of a result of "
               "libpq (its address), the library being the one loaded from that path; False where "
               "it does not read a cell, and the driver should.",
               py::arg("libpq"), py::arg("address"), py::arg("rows"), py::arg("fields"), py::arg("columns"));
}
