// A table request of the API, checked before anything runs: its "data", "fields" and "where"
// are objects whose keys are columns of the table, its "orderby" names only such columns, and
// every name and caption reaches the SQL as a quoted identifier. Anything else is a BadRequest.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/object.h"

namespace restgate::table {

struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Columns = std::vector<std::string>;

// "name" as PostgreSQL reads a delimited identifier.
std::string quote_identifier(std::string_view name);

struct Order {
  std::string column;
  std::string direction;  // "asc", "desc", or "" for the database's own
};
// "orderby" as text ("  id asc", "name desc, id", "\"Nome\"") or as {column: "asc"/"desc"};
// None or an empty text is no order. Unquoted names fold to lower case, as in SQL.
std::vector<Order> order_terms(py::Handle orderby);

struct Statement {
  std::string sql;
  py::Dict binds;
};
// Which rows of a "GET" one answer holds: "limit" rows (None: `most`, the installation's
// limit; more than `most` is refused) from "offset" on (None: 0), so that a large table is read
// page after page.
struct Page {
  long long limit;
  long long offset;
};
Page page_of(py::Handle limit, py::Handle offset, long long most);

// The select of a "GET": `fields` {column: caption} ({} is every column), `where` {column:
// value} (equal; None is null), `orderby` as above, then the page.
Statement select(std::string_view quoted_table, const Columns& columns, py::Handle fields, py::Handle where,
                 py::Handle orderby, Page page);

// The "data" of a "POST" or "PUT": a copy of the object, every key a column.
py::Dict row_values(py::Handle data, const Columns& columns);
// The "id" of a "PUT" or "DELETE": a plain value (text, number).
py::Object row_key(py::Handle id);

}  // namespace restgate::table
