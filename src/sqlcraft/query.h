// The SELECT text that the SQL wizard builds, from plain values: no framework, no database.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sqlcraft {

// A selected column. `table` qualifies it: the table's alias, or the table's name.
struct Column {
  std::string table;
  std::string column;     // a column name, or "*"
  std::string aggregate;  // "Nenhuma" (or empty), COUNT, COUNT DISTINCT, SUM, AVG, MIN, MAX
  std::string alias;
};

struct Join {
  std::string kind;  // INNER, LEFT, RIGHT, FULL
  std::string table;
  std::string alias;
  std::string condition;
};

struct Order {
  std::string column;     // an expression as the select list or a table gives it
  std::string direction;  // ASC or DESC
};

// A name as an SQL identifier: bare when it is a plain lower-case name, quoted otherwise.
std::string quote_identifier(std::string_view name);
// A table name, "schema.table" too, each part as an identifier.
std::string quote_table(std::string_view name);

// The column as the select list and the grouping name it: qualifier.column, inside its
// aggregate when it has one (no alias).
std::string column_expression(const Column& column);
bool aggregated(const Column& column);

// The columns a grouping needs: those without an aggregate, when some have one.
std::vector<std::string> automatic_grouping(const std::vector<Column>& columns);

// SELECT ... FROM ... [joins] [WHERE] [GROUP BY] [ORDER BY] ending with ";".
std::string build(std::string_view table, std::string_view alias, const std::vector<Column>& columns,
                  const std::vector<Join>& joins, std::string_view where,
                  const std::vector<std::string>& group_by, const std::vector<Order>& order_by);

// (true, "SQL válido") or (false, the findings, one per line).
std::pair<bool, std::string> validate(std::string_view sql);

// The aggregates offered for a column of this database type, "Nenhuma" first; for "*", the
// rows, only COUNT.
std::vector<std::string> aggregates_for(std::string_view column, std::string_view type);

// A join condition that the columns of two tables bear out: a column named after the other
// table with "_id" points at its id (either way), or both have the same "_id" column.
std::optional<std::string> matching_join(std::string_view table1, std::string_view alias1,
                                         const std::vector<std::string>& columns1, std::string_view table2,
                                         std::string_view alias2, const std::vector<std::string>& columns2);
// The matching join, else the first table's name with "_id" in the second pointing at its id.
std::string suggest_join(std::string_view table1, std::string_view alias1,
                         const std::vector<std::string>& columns1, std::string_view table2,
                         std::string_view alias2, const std::vector<std::string>& columns2);

}  // namespace sqlcraft
