/*
 * Turns the parts of a table request into SQL text and a dict of bind values, or throws BadRequest
 * at the first part that does not fit. select() builds its clauses in SQL order and checks each
 * name against the column list its caller passes; names and captions enter the text through
 * quote_identifier, while row values travel as binds. row_values and row_key check the input of a
 * write and build no SQL. Nothing here runs a query or keeps state between calls, but the quoted
 * table name goes into the text as given, so the caller must have quoted it already.
 */
#include "restgate/table_request.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <typeinfo>

#include "python/classes.h"
#include "python/values.h"

namespace restgate::table {
namespace {

// The match is exact, case included: with a column "Nome", the name "nome" is refused. An empty
// column list refuses every name.
bool is_column(const Columns& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

std::string member_name(py::Handle key, const char* member) {
  if (!py::as_text(key))
    throw BadRequest(std::string("As chaves de \"") + member + "\" são nomes de colunas");
  std::string name = py::text(key);
  // Said before the name is quoted in a message, which would end at the NUL.
  if (name.find('\0') != std::string::npos)
    throw BadRequest(std::string("Um nome em \"") + member + "\" tem um caractere nulo");
  return name;
}

std::string column_of(py::Handle key, const char* member, const Columns& columns) {
  std::string name = member_name(key, member);
  if (!is_column(columns, name))
    throw BadRequest("\"" + name + "\" em \"" + member + "\" não é uma coluna da tabela");
  return name;
}

// None is refused like any other non-object, so a caller with no fields or tests must pass {}.
py::Dict object_of(py::Handle value, const char* member) {
  if (!py::is_dict(value)) throw BadRequest(std::string("\"") + member + "\" deve ser um objeto");
  return py::as_dict(value);
}

// Lists and objects fail here. None passes, so a caller that cannot take null must test for it
// first, as row_key does.
bool is_plain(py::Handle value) {
  return value.is_none() || py::type_name(value) == "bool" || py::type_name(value) == "int" ||
         py::type_name(value) == "float" || py::as_text(value).has_value();
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold for bytes of 0x80 and
  // up; hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  // Blank text must leave here: substr would throw with a start of npos.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The result goes into the SQL unquoted, so nothing but "asc", "desc" or "" may come back.
std::string direction_of(std::string_view text, std::string_view column) {
  std::string word = lower(trimmed(text));
  if (word.empty() || word == "asc" || word == "desc") return word;
  throw BadRequest("Ordem inválida para \"" + std::string(column) + "\": use asc ou desc");
}

// One "column [asc|desc]" of an order text.
Order order_item(std::string_view item) {
  std::string text = trimmed(item);
  if (text.empty()) throw BadRequest("\"orderby\" tem um termo vazio");
  Order order;
  size_t rest = 0;
  // A quoted name keeps its case, and a doubled quote stands for one: "a""b" desc gives the column
  // a"b and leaves desc as the tail.
  if (text.front() == '"') {
    size_t i = 1;
    for (; i < text.size(); ++i) {
      if (text[i] != '"') {
        order.column += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        order.column += '"';
        ++i;
      } else {
        break;
      }
    }
    // The loop runs to the end of the text when no closing quote is found; the second test refuses
    // a bare pair of quotes.
    if (i >= text.size() || order.column.empty())
      throw BadRequest("\"orderby\" tem um nome sem fim: " + text);
    rest = i + 1;
  } else {
    // Without a blank, find_first_of gives npos; min turns that into the text's length, so the
    // tail below is empty and substr does not throw.
    rest = std::min(text.size(), text.find_first_of(" \t\r\n"));
    order.column = lower(text.substr(0, rest));
    // Bytes from 0x80 up pass as parts of UTF-8 letters. An expression such as lower(id) stops at
    // its parenthesis.
    for (char c : order.column)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80))
        throw BadRequest("\"orderby\" aceita só colunas com asc ou desc: " + text);
  }
  std::string tail = trimmed(std::string_view(text).substr(rest));
  // One word at most may follow the column: "id desc nulls last" is refused here.
  if (tail.find_first_of(" \t\r\n") != std::string::npos)
    throw BadRequest("\"orderby\" aceita só colunas com asc ou desc: " + text);
  order.direction = direction_of(tail, order.column);
  return order;
}

// Splits at the commas outside double quotes.
std::vector<std::string> order_items(std::string_view text) {
  // Starts with one item, so text without a comma is one term. "id," gives a second, empty item,
  // which order_item refuses.
  std::vector<std::string> items(1);
  bool quoted = false;
  for (char c : text) {
    // A doubled quote inside a name flips this twice and so leaves it unchanged.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted)
      items.emplace_back();
    else
      items.back() += c;
  }
  return items;
}

}  // namespace

std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    // Captions come here without passing member_name, so this test is the one that covers them.
    if (c == '\0') throw BadRequest("Nome com caractere nulo");
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Only the form is checked here; select() tests the names against the table's columns.
std::vector<Order> order_terms(py::Handle orderby) {
  std::vector<Order> terms;
  if (orderby.is_none()) return terms;
  if (auto text = py::as_text(orderby)) {
    if (trimmed(*text).empty()) return terms;
    for (const std::string& item : order_items(*text)) terms.push_back(order_item(item));
    return terms;
  }
  if (!py::is_dict(orderby)) throw BadRequest("\"orderby\" deve ser um texto ou um objeto");
  // Keys of the object form are not folded to lower case, unlike unquoted names in text. Terms
  // follow the object's own order.
  for (auto [key, value] : py::as_dict(orderby)) {
    std::string column = member_name(key, "orderby");
    if (!value.is_none() && !py::as_text(value))
      throw BadRequest("Ordem inválida para \"" + column + "\": use asc ou desc");
    terms.push_back({column, value.is_none() ? std::string() : direction_of(py::text(value), column)});
  }
  return terms;
}

namespace {

// A JSON whole number as a count; none for another value or one past 64 bits.
std::optional<long long> count_of(py::Handle value) {
  try {
    return py::as_int(value);
  } catch (const std::bad_cast&) {
    return std::nullopt;
  }
}

}  // namespace

Page page_of(py::Handle limit, py::Handle offset, long long most) {
  Page page{most, 0};
  if (!limit.is_none()) {
    std::optional<long long> rows = count_of(limit);
    // A limit that is too large is refused, not cut down: with `most` 1000, 1000 passes and 1001
    // throws.
    if (!rows || *rows < 1 || *rows > most)
      throw BadRequest("\"limit\" deve ser um número inteiro de 1 a " + std::to_string(most));
    page.limit = *rows;
  }
  if (!offset.is_none()) {
    std::optional<long long> skipped = count_of(offset);
    if (!skipped || *skipped < 0) throw BadRequest("\"offset\" deve ser um número inteiro de 0 em diante");
    page.offset = *skipped;
  }
  return page;
}

Statement select(std::string_view quoted_table, const Columns& columns, py::Handle fields, py::Handle where,
                 py::Handle orderby, Page page) {
  Statement statement;
  std::string list;
  for (auto [key, caption] : object_of(fields, "fields")) {
    std::string column = column_of(key, "fields", columns);
    if (!py::as_text(caption))
      throw BadRequest("O título de \"" + column + "\" em \"fields\" deve ser um texto");
    // An empty caption falls back to the column's own name, so {"id": ""} gives "id" as "id".
    std::string alias = py::text(caption);
    list += (list.empty() ? "" : ", ") + quote_identifier(column) + " as " +
            quote_identifier(alias.empty() ? column : alias);
  }
  statement.sql = "select " + (list.empty() ? std::string("*") : list) + " from " + std::string(quoted_table);

  std::string tests;
  for (auto [key, value] : object_of(where, "where")) {
    std::string column = column_of(key, "where", columns);
    if (!is_plain(value)) throw BadRequest("O valor de \"" + column + "\" em \"where\" deve ser simples");
    std::string test = quote_identifier(column);
    // In SQL, "= null" is never true, so None needs its own test and takes no bind.
    if (value.is_none()) {
      test += " is null";
    } else {
      // The number is the count of binds so far: {"a": 1, "b": None, "c": 2} gives "a" = :w0 and
      // "b" is null and "c" = :w1. The page's binds must therefore be added after this loop.
      std::string bind = "w" + std::to_string(py::length(statement.binds));
      statement.binds[py::str(bind)] = value;
      test += " = :" + bind;
    }
    tests += (tests.empty() ? " where " : " and ") + test;
  }
  statement.sql += tests;

  std::string order;
  bool by_id = false;
  for (const Order& term : order_terms(orderby)) {
    if (!is_column(columns, term.column))
      throw BadRequest("\"" + term.column + "\" em \"orderby\" não é uma coluna da tabela");
    order += (order.empty() ? " order by " : ", ") + quote_identifier(term.column) +
             (term.direction.empty() ? "" : " " + term.direction);
    // Remembers that the caller already sorts by id, so that it is not added a second time below.
    by_id = by_id || term.column == "id";
  }
  // Rows that tie on the order asked for still fall each on one page: the id settles them.
  if (!by_id && is_column(columns, "id")) order += order.empty() ? " order by \"id\"" : ", \"id\"";
  statement.sql += order;
  statement.binds[py::str("page_limit")] = py::integer(page.limit);
  statement.binds[py::str("page_offset")] = py::integer(page.offset);
  statement.sql += " limit :page_limit offset :page_offset";
  return statement;
}

py::Dict row_values(py::Handle data, const Columns& columns) {
  py::Dict values;
  // Only the keys are checked; the values pass on as they are. An empty object gives an empty
  // dict.
  for (auto [key, value] : object_of(data, "data")) values[py::str(column_of(key, "data", columns))] = value;
  return values;
}

py::Object row_key(py::Handle id) {
  // is_plain accepts None, so null is refused separately: a key must name a row.
  if (id.is_none() || !is_plain(id)) throw BadRequest("\"id\" deve ser o valor simples da chave da linha");
  return py::Value(id).object;
}

}  // namespace restgate::table
