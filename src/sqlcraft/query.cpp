/*
 * Turns plain values into the text of a PostgreSQL SELECT, checks such a text, and proposes
 * aggregates and join conditions, without touching a database or keeping state between calls.
 * Names pass through quote_identifier, alone or part by part through quote_table, while
 * conditions, grouping and order items enter build as finished SQL. column_expression is the
 * shared spelling of a column: build uses it for the select list and automatic_grouping for GROUP
 * BY, so the two match. suggest_join wraps matching_join and adds a fallback for when the columns
 * show no link.
 */
#include "sqlcraft/query.h"

#include <algorithm>
#include <cctype>

#include "shared/sql_scan.h"

namespace sqlcraft {
namespace {

// PostgreSQL's reserved key words, and those that cannot name a table or column bare.
constexpr std::string_view kReserved[]{"all",
                                       "analyse",
                                       "analyze",
                                       "and",
                                       "any",
                                       "array",
                                       "as",
                                       "asc",
                                       "asymmetric",
                                       "authorization",
                                       "binary",
                                       "both",
                                       "case",
                                       "cast",
                                       "check",
                                       "collate",
                                       "collation",
                                       "column",
                                       "concurrently",
                                       "constraint",
                                       "create",
                                       "cross",
                                       "current_catalog",
                                       "current_date",
                                       "current_role",
                                       "current_schema",
                                       "current_time",
                                       "current_timestamp",
                                       "current_user",
                                       "default",
                                       "deferrable",
                                       "desc",
                                       "distinct",
                                       "do",
                                       "else",
                                       "end",
                                       "except",
                                       "false",
                                       "fetch",
                                       "for",
                                       "foreign",
                                       "freeze",
                                       "from",
                                       "full",
                                       "grant",
                                       "group",
                                       "having",
                                       "ilike",
                                       "in",
                                       "initially",
                                       "inner",
                                       "intersect",
                                       "into",
                                       "is",
                                       "isnull",
                                       "join",
                                       "lateral",
                                       "leading",
                                       "left",
                                       "like",
                                       "limit",
                                       "localtime",
                                       "localtimestamp",
                                       "natural",
                                       "not",
                                       "notnull",
                                       "null",
                                       "offset",
                                       "on",
                                       "only",
                                       "or",
                                       "order",
                                       "outer",
                                       "overlaps",
                                       "placing",
                                       "primary",
                                       "references",
                                       "returning",
                                       "right",
                                       "select",
                                       "session_user",
                                       "similar",
                                       "some",
                                       "symmetric",
                                       "system_user",
                                       "table",
                                       "tablesample",
                                       "then",
                                       "to",
                                       "trailing",
                                       "true",
                                       "union",
                                       "unique",
                                       "user",
                                       "using",
                                       "variadic",
                                       "verbose",
                                       "when",
                                       "where",
                                       "window",
                                       "with"};

// True when the name may stand without quotes. PostgreSQL folds bare names to lower case, so a
// capital forces quoting: cliente_id passes, while Pedido, 2024 and the reserved order do not. An
// empty name fails too.
bool plain_name(std::string_view name) {
  if (name.empty() || !(std::islower(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name) {
    // The <cctype> functions are undefined for negative values other than EOF, which a plain char
    // can hold for bytes above 127.
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::islower(u) || std::isdigit(u) || c == '_' || c == '$')) return false;
  }
  return std::find(std::begin(kReserved), std::end(kReserved), name) == std::end(kReserved);
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Once a table has an alias, PostgreSQL no longer accepts its own name as a qualifier in that
// query, so the alias wins when there is one. It is quoted as one identifier, whereas a table name
// is split at its dots.
std::string qualifier(std::string_view table, std::string_view alias) {
  return alias.empty() ? quote_table(table) : quote_identifier(alias);
}

std::string last_part(std::string_view table) {
  size_t dot = table.rfind('.');
  return std::string(dot == std::string_view::npos ? table : table.substr(dot + 1));
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The column that, in `columns`, points at `table`: <table>_id, or its singular.
std::string pointing_at(std::string_view table, const std::vector<std::string>& columns) {
  std::string base = last_part(table);
  // For vendas.clientes the tries are clientes_id, then cliente_id. A name that does not end in
  // "s" yields an empty second candidate, which is skipped so that a bare "_id" is not matched.
  for (std::string candidate : {base, base.ends_with("s") ? base.substr(0, base.size() - 1) : std::string()})
    if (!candidate.empty() && has(columns, candidate + "_id")) return candidate + "_id";
  return "";
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string result;
  for (const std::string& item : items) {
    if (!result.empty()) result += separator;
    result += item;
  }
  return result;
}

}  // namespace

std::string quote_identifier(std::string_view name) {
  if (plain_name(name)) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    // A quote inside a quoted identifier is written twice: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string quote_table(std::string_view name) {
  std::string result;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    // Each part comes back non-empty, since even an empty one is quoted as "", so a filled result
    // means that a part went before. vendas.Pedidos becomes vendas."Pedidos".
    if (!result.empty()) result += ".";
    result += quote_identifier(
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return result;
}

// Blanks and case do not matter: " nenhuma " and an empty text both mean no aggregate.
bool aggregated(const Column& column) {
  std::string aggregate = upper(trimmed(column.aggregate));
  return !aggregate.empty() && aggregate != "NENHUMA";
}

std::string column_expression(const Column& column) {
  std::string name = column.column == "*" ? "*" : quote_identifier(column.column);
  // A star without an aggregate keeps its qualifier: table c with * gives c.*, but with COUNT it
  // gives COUNT(*).
  bool bare = column.table.empty() || (name == "*" && aggregated(column));  // COUNT(*)
  std::string target = bare ? name : quote_table(column.table) + "." + name;
  if (!aggregated(column)) return target;
  std::string aggregate = upper(trimmed(column.aggregate));
  // COUNT DISTINCT is a label and not a function name, so it needs a form of its own: c.id gives
  // COUNT(DISTINCT c.id). Other aggregates serve as the function's name as they stand, in
  // capitals.
  if (aggregate == "COUNT DISTINCT") return "COUNT(DISTINCT " + target + ")";
  return aggregate + "(" + target + ")";
}

std::vector<std::string> automatic_grouping(const std::vector<Column>& columns) {
  bool any = std::any_of(columns.begin(), columns.end(), aggregated);
  std::vector<std::string> grouping;
  // Without an aggregate there is nothing to group. With nome and COUNT(*) the result is nome
  // alone; a star is left out, as GROUP BY cannot take one.
  if (!any) return grouping;
  for (const Column& column : columns)
    if (!aggregated(column) && column.column != "*") grouping.push_back(column_expression(column));
  return grouping;
}

// Names of tables, columns and aliases are quoted here, but where, the join conditions, group_by
// and the order columns are inserted as SQL, so the caller must hand them over already quoted. An
// empty where, grouping or order leaves out its whole clause.
std::string build(std::string_view table, std::string_view alias, const std::vector<Column>& columns,
                  const std::vector<Join>& joins, std::string_view where,
                  const std::vector<std::string>& group_by, const std::vector<Order>& order_by) {
  std::vector<std::string> selected;
  for (const Column& column : columns) {
    std::string item = column_expression(column);
    if (!trimmed(column.alias).empty()) item += " AS " + quote_identifier(trimmed(column.alias));
    selected.push_back(item);
  }
  std::string sql = "SELECT " + (selected.empty() ? std::string("*") : joined(selected, ", "));
  sql += "\nFROM " + quote_table(table);
  if (!alias.empty()) sql += " AS " + quote_identifier(alias);
  for (const Join& join : joins) {
    std::string kind = upper(trimmed(join.kind));
    // A join without a kind counts as INNER; other kinds go before JOIN in capitals.
    sql += "\n" + (kind.empty() ? std::string("INNER") : kind) + " JOIN " + quote_table(join.table);
    if (!join.alias.empty()) sql += " AS " + quote_identifier(join.alias);
    if (!trimmed(join.condition).empty()) sql += " ON " + trimmed(join.condition);
  }
  if (!trimmed(where).empty()) sql += "\nWHERE " + trimmed(where);
  if (!group_by.empty()) sql += "\nGROUP BY " + joined(group_by, ", ");
  std::vector<std::string> order;
  for (const Order& item : order_by) {
    std::string direction = upper(trimmed(item.direction));
    // Whatever is not DESC, an empty direction included, sorts ascending.
    order.push_back(item.column + (direction == "DESC" ? " DESC" : " ASC"));
  }
  if (!order.empty()) sql += "\nORDER BY " + joined(order, ", ");
  return sql + ";";
}

// What the check says of a text that leaves a string, a name, a comment or a dollar quote open.
constexpr std::pair<sql::Open, const char*> kLeftOpen[] = {
    {sql::Open::string, "Aspas simples sem fechamento"},
    {sql::Open::identifier, "Aspas duplas sem fechamento"},
    {sql::Open::comment, "Comentário sem fechamento"},
    {sql::Open::dollar_quote, "Texto entre cifrões sem fechamento"},
};

std::pair<bool, std::string> validate(std::string_view sql) {
  std::vector<std::string> findings;
  std::string text = trimmed(sql);
  if (text.empty()) return {false, "O SQL está vazio"};
  sql::Outline shape = sql::outline(text);
  // Six characters are enough to tell the three accepted openings apart, and substr stops at the
  // end of a shorter text. When the outline finds no code, the start stays empty and the finding
  // below is added.
  std::string start = shape.first_code == std::string::npos ? "" : upper(text.substr(shape.first_code, 6));
  // WITH opens a query with common table expressions, and "(" a parenthesised SELECT, as in a
  // UNION.
  if (!start.starts_with("SELECT") && !start.starts_with("WITH") && !start.starts_with("("))
    findings.push_back("O SQL deve começar com SELECT");
  // Outside strings, quoted names and comments: nothing left open, parentheses balanced, and
  // at most one statement.
  for (const auto& [open, finding] : kLeftOpen)
    if (shape.open == open) findings.push_back(finding);
  // Findings add up, so one text can report several at once, joined by line breaks in the order of
  // these checks.
  if (!shape.balanced) findings.push_back("Parênteses não balanceados");
  if (shape.statements > 1) findings.push_back("O SQL deve ter um só comando");
  if (findings.empty()) return {true, "SQL válido"};
  return {false, joined(findings, "\n")};
}

std::vector<std::string> aggregates_for(std::string_view column, std::string_view type) {
  // The star stands for rows, and SQL has no COUNT(DISTINCT *), so neither that nor a sum is
  // offered.
  if (column == "*") return {"Nenhuma", "COUNT"};
  std::string t = upper(type);
  // Searches for the words anywhere in the type, so bigint matches INT and timestamp matches TIME.
  auto is = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return t.find(w) != std::string::npos; });
  };
  std::vector<std::string> aggregates{"Nenhuma", "COUNT", "COUNT DISTINCT"};
  // The numeric words are tried first and win: interval contains INT, so it is offered SUM and AVG
  // too, which PostgreSQL defines for intervals. A type matching neither list, such as boolean,
  // keeps the first three.
  if (is({"INT", "NUMERIC", "DECIMAL", "REAL", "DOUBLE", "FLOAT", "MONEY", "SERIAL"})) {
    for (const char* a : {"SUM", "AVG", "MIN", "MAX"}) aggregates.emplace_back(a);
  } else if (is({"DATE", "TIME", "CHAR", "TEXT", "UUID"})) {
    for (const char* a : {"MIN", "MAX"}) aggregates.emplace_back(a);
  }
  return aggregates;
}

// Tries three links in turn and returns the first that holds: a key in the second table, a key in
// the first, a shared "_id" column. Names are compared exactly, case included. With clientes as c
// having id and pedidos as p having cliente_id, the result is p.cliente_id = c.id.
std::optional<std::string> matching_join(std::string_view table1, std::string_view alias1,
                                         const std::vector<std::string>& columns1, std::string_view table2,
                                         std::string_view alias2, const std::vector<std::string>& columns2) {
  std::string q1 = qualifier(table1, alias1);
  std::string q2 = qualifier(table2, alias2);
  if (std::string key = pointing_at(table1, columns2); !key.empty() && has(columns1, "id"))
    return q2 + "." + quote_identifier(key) + " = " + q1 + ".id";
  if (std::string key = pointing_at(table2, columns1); !key.empty() && has(columns2, "id"))
    return q1 + "." + quote_identifier(key) + " = " + q2 + ".id";
  // The order of columns1 decides when several are shared. A plain id does not end in "_id", so
  // two tables that merely both have an id are not linked by it.
  for (const std::string& column : columns1)
    if (column.ends_with("_id") && has(columns2, column))
      return q1 + "." + quote_identifier(column) + " = " + q2 + "." + quote_identifier(column);
  return std::nullopt;
}

std::string suggest_join(std::string_view table1, std::string_view alias1,
                         const std::vector<std::string>& columns1, std::string_view table2,
                         std::string_view alias2, const std::vector<std::string>& columns2) {
  if (auto found = matching_join(table1, alias1, columns1, table2, alias2, columns2)) return *found;
  // A guess that the columns do not confirm: for clientes as c and pedidos as p it reads
  // p.clientes_id = c.id, with the table's name as it is, not its singular.
  return qualifier(table2, alias2) + "." + quote_identifier(last_part(table1) + "_id") + " = " +
         qualifier(table1, alias1) + ".id";
}

}  // namespace sqlcraft
