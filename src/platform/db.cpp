/*
 * Runs statements through a Python Db object and turns the failures they raise into sentences for
 * the user. Each method of a Db calls the one Python object it holds, so wrapping a transaction's
 * object is enough to run the same methods inside it. For a failure, the driver's error is dug out
 * first and its SQLSTATE then decides between one of the system's own refusals, a broken table
 * rule with its columns and values, and the plain message.
 */
#include "platform/db.h"

#include "python/classes.h"
#include "python/control.h"

namespace db {
namespace {
// The host is given None, not an empty text, for the system database.
py::Object connection_name(std::string_view connection) {
  return connection.empty() ? py::none() : py::str(connection);
}
}  // namespace

Db::Db(std::string_view connection)
    : db_(py::call(py::attribute("utils.library.db", "Db"), {},
                   {{"pdatabase", connection_name(connection)}})) {}

py::Object Db::frame(std::string_view sql, const Binds& binds) const {
  py::Object query = py::call_method(db_, "query", {sql, binds.dict});
  return py::call_method(query, "execute");
}

py::Rows Db::rows(std::string_view sql, const Binds& binds) const { return py::Rows(frame(sql, binds)); }

void Db::run(std::string_view sql, const Binds& binds) const {
  py::Object query = py::call_method(db_, "query", {sql, binds.dict});
  py::call_method(query, "execute", {}, {{"result", false}});
}

py::Object Db::insert(std::string_view table, const Binds& fields, const char* returning) const {
  return py::call_method(db_, "insert", {table, fields.dict}, {{"returning", returning}});
}

// Passing None for returning leaves the touched rows unasked for; update_rows and delete_rows omit
// the argument to get them.
void Db::update(std::string_view table, const Binds& fields, const Binds& conditions) const {
  py::call_method(db_, "update", {table, fields.dict, conditions.dict}, {{"returning", py::none()}});
}

void Db::remove(std::string_view table, const Binds& conditions) const {
  py::call_method(db_, "delete", {table, conditions.dict}, {{"returning", py::none()}});
}

// With checksyntax, execute answers with a pair instead of a frame: the faulty flag, then the
// message.
std::pair<bool, std::string> Db::check_syntax(std::string_view sql) const {
  py::Object query = py::call_method(db_, "query", {sql});
  py::Object result = py::call_method(query, "execute", {}, {{"checksyntax", true}});
  return {py::truth(result[0]), py::text(result[1])};
}

namespace {

// The database's own error behind a failure: the driver's, which the engine's error wraps.
py::Object driver_error(const py::Failure& failure) {
  if (!failure.exception.is_valid() || failure.exception.is_none()) return py::none();
  // An error without orig is already the innermost one and stands for itself.
  py::Object orig = py::get(failure.exception, "orig", py::none());
  return orig.is_none() ? failure.exception : orig;
}

// An error without diag and a field that was not filled both give an empty text, so callers test
// for empty.
std::string diagnostic(py::Handle error, const char* field) {
  py::Object diag = py::get(error, "diag", py::none());
  py::Object value = diag.is_none() ? py::none() : py::get(diag, field, py::none());
  return value.is_none() ? std::string() : py::text(value);
}

// "lower((login)::text)" names the column login: the innermost name of an expression, no cast.
std::string bare_columns(std::string text) {
  // Each pass drops one cast and then one pair of parentheses: "lower((login)::text)" becomes
  // "lower((login))", then "(login)", then "login". A text without parentheses ends the loop.
  while (true) {
    if (size_t cast = text.find("::"); cast != std::string::npos) {
      size_t end = text.find_first_of("), ", cast);
      text.erase(cast, end == std::string::npos ? std::string::npos : end - cast);
    }
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return text;
    text = text.substr(open + 1, close - open - 1);
  }
}

// The columns and values of a detail such as "Key (lower(login))=(ana) already exists.".
std::pair<std::string, std::string> key_of(const std::string& detail) {
  // In "Key (lower(login))=(ana) already exists." the columns start at 5 and ")=(" is found at 17,
  // so the columns are "lower(login)" and the values start at 20.
  size_t start = detail.find("Key (");
  size_t middle = detail.find(")=(", start);
  if (start == std::string::npos || middle == std::string::npos) return {};
  // The values end where the server's sentence goes on; a value may hold ") " itself.
  size_t end = std::string::npos;
  // Searching from the right keeps a value that itself contains such a phrase whole, and a match
  // before the start of the values is refused.
  for (const char* rest : {") already exists", ") is not present", ") is still referenced"})
    if (size_t at = detail.rfind(rest); at != std::string::npos && at >= middle + 3) {
      end = at;
      break;
    }
  if (end == std::string::npos) end = detail.find(')', middle + 3);
  std::string columns = bare_columns(detail.substr(start + 5, middle - start - 5));
  std::string values = detail.substr(middle + 3, end == std::string::npos ? std::string::npos : end - middle - 3);
  return {columns, values};
}

}  // namespace

// The SQLSTATE picks the rule: 23505 unique, 23502 not null, 23503 foreign key, 23514 check. Any
// other code, or an error without one, is no broken rule.
std::optional<Violation> violation(const py::Failure& failure) {
  py::Object error = driver_error(failure);
  if (error.is_none()) return std::nullopt;
  py::Object state = py::get(error, "sqlstate", py::none());
  if (state.is_none()) return std::nullopt;
  std::string code = py::text(state), detail = diagnostic(error, "message_detail");
  auto [columns, values] = key_of(detail);
  Violation found{Violation::check, columns, values, diagnostic(error, "constraint_name")};
  if (code == "23505") {
    found.rule = Violation::unique;
  } else if (code == "23502") {
    found.rule = Violation::required;
    // A not-null failure quotes no key in its detail; the column comes in a field of its own.
    found.columns = diagnostic(error, "column_name");
  } else if (code == "23503") {
    // One code covers both directions of a foreign key: a row that others still point to, and a
    // row that points to nothing. Only the detail tells them apart.
    found.rule = detail.find("still referenced") != std::string::npos ? Violation::referenced : Violation::reference;
  } else if (code != "23514") {
    return std::nullopt;
  }
  return found;
}

namespace {
// What the database quotes (a user's value, a name) as the framework's markdown shows it literally.
std::string literal(std::string_view text) {
  return py::text(py::call(py::attribute("pages.menu", "literal"), {py::str(text)}));
}
}  // namespace

std::optional<std::string> own_refusal(const py::Failure& failure) {
  py::Object error = driver_error(failure);
  if (error.is_none()) return std::nullopt;
  py::Object state = py::get(error, "sqlstate", py::none());
  // rfind with position 0 can match only at the start, so this tests for the prefix "QV".
  if (state.is_none() || py::text(state).rfind("QV", 0) != 0) return std::nullopt;
  return diagnostic(error, "message_primary");
}

std::string refusal_text(const py::Failure& failure) {
  // The system's own refusals come first because their text is already a finished sentence and is
  // returned without escaping.
  if (std::optional<std::string> own = own_refusal(failure)) return *own;
  std::optional<Violation> broken = violation(failure);
  // An access check's refusal is the system's own sentence; any other message may quote values.
  if (!broken) return failure.type == "PermissionError" ? failure.message : literal(failure.message);
  // Stays empty when the detail named no columns, and the sentences below then leave out the part
  // after the colon.
  std::string key =
      broken->columns.empty() ? std::string() : literal(broken->columns) + " = " + literal(broken->values);
  switch (broken->rule) {
    case Violation::unique:
      return "Valor já em uso" + (key.empty() ? std::string() : ": " + key);
    case Violation::required:
      return "Campo obrigatório: " + literal(broken->columns);
    case Violation::reference:
      return "Referência a um registro que não existe" + (key.empty() ? std::string() : ": " + key);
    case Violation::referenced:
      return "O registro está em uso por outros registros e não pode ser excluído";
    case Violation::check:
      return "Valor não permitido pela regra " + literal(broken->constraint);
  }
  return literal(failure.message);
}

std::vector<std::string> connection_names() {
  std::vector<std::string> names;
  py::Object secrets = py::call(py::attribute("utils.library.resources", "secrets"));
  py::Object connections = py::call_method(secrets, "get", {"connections"});
  // Without a connections section of dictionary type the list is empty, which is no failure.
  if (py::is_dict(connections))
    for (py::Handle name : connections) names.push_back(py::text(name));
  return names;
}

void transaction(const Db& outer, py::FunctionRef<void(Db&)> body) {
  py::with(py::call_method(outer.python(), "transaction"), [&](py::Handle inner) {
    // When the context manager yields None, the outer object itself is used. The body must write
    // through the Db it is given for its writes to belong to the transaction.
    Db db(py::nb::borrow(inner.is_none() ? outer.python() : inner));
    body(db);
  });
}

void transaction(py::FunctionRef<void(Db&)> body, std::string_view connection) {
  transaction(Db(connection), body);
}

}  // namespace db
