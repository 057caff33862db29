/*
 * Writes a database object as one JSON line and reads such lines back into the tables, both
 * steered by a Kind. On import the table columns are read once; then each line goes through
 * read_line, which checks it and writes nothing, and write_line, which stores the resulting Line
 * in a transaction. Errors meant for the user travel as Python exceptions caught by py::guard,
 * while a line of another kind travels as the C++ type WrongKind and ends the import with the
 * kind's own message.
 */
#include "shared/transfer.h"

#include <algorithm>
#include <set>

#include "platform/db_tables.h"
#include "platform/frame.h"
#include "platform/settings.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/stored_code.h"

namespace transfer {

// Characters an imported text field may hold unless the setting says otherwise: a dashboard's
// code of many thousand lines fits, a text no page can show does not.
constexpr const char* kTextLimitSetting = "sys_import_text_max";
constexpr long long kTextLimit = 2'000'000;

namespace {

using drafts::Kind;

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The rows of a frame cleaned for JSON (df_clean), without the given columns.
py::Object clean_records(const db::Db& db, py::Object df, std::initializer_list<const char*> dropped) {
  py::Object clean = py::call_method(db.python(), "df_clean", {df});
  py::List names;
  // DataFrame.drop raises on a label the frame lacks, so the list holds just the columns found;
  // with none found, nothing is dropped.
  for (const char* name : dropped)
    if (frame::has_column(clean, name)) names.append(py::str(name));
  clean = py::call_method(clean, "drop", {}, {{"columns", names}});
  return py::call_method(clean, "to_dict", {}, {{"orient", "records"}});
}

// A query that returns no rows still carries its column names, so the table's present columns are
// learnt without reading data.
std::set<std::string> columns_of(const db::Db& db, std::string_view table) {
  std::vector<std::string> names =
      frame::column_names(db.frame("select * from " + db::quote_table(table) + " where false"));
  return {names.begin(), names.end()};
}

// The file's lines as Python objects (bytes or text); a line break at the very end closes the
// last line instead of opening an empty one.
std::vector<py::Object> lines_of(py::Handle content) {
  bool text = py::as_text(content).has_value();
  // Python splits bytes by bytes and text by text; mixing them raises TypeError. Byte 10 is the
  // line feed.
  py::Object separator =
      text ? py::str("\n") : py::call(py::attribute("builtins", "bytes"), {py::Value({10})});
  std::vector<py::Object> lines;
  for (py::Handle line : py::call_method(content, "split", {separator}))
    lines.push_back(py::Value(line).object);
  if (lines.size() > 1 && py::length(lines.back()) == 0) lines.pop_back();
  return lines;
}

// Kept apart from the Python errors so that import_file can tell a file of another kind from a
// faulty line.
struct WrongKind {};

// The keys become column names in write_line, so id or a name outside the table is refused. With
// other_kind set, such a key is taken as the sign of another kind and throws WrongKind instead of
// ValueError.
void refuse_unknown_keys(py::Handle object, const std::set<std::string>& columns, std::string_view table,
                         bool other_kind = false) {
  for (py::Handle key : object) {
    std::string name = py::text(key);
    if (name != "id" && columns.contains(name)) continue;
    if (other_kind) throw WrongKind{};
    py::raise("ValueError",
              "a chave '" + name + "' não é uma coluna que se importa em " + std::string(table));
  }
}

bool blank(py::Handle value) {
  return py::is_missing(value) || py::text(value).find_first_not_of(" \t\r\n") == std::string::npos;
}

struct Line {
  py::Dict object;
  py::Object dependents;  // a list of objects, or None when the line has none
};

// The order of the checks matters: the required key is tested early, so that a file of another
// kind is not blamed for a missing publicid, and the ignored keys are taken out before the column
// check, which would refuse those that are not columns.
Line read_line(py::Object raw, const Kind& kind, const std::set<std::string>& columns,
               const std::set<std::string>& dependent_columns, long long text_limit) {
  py::Object text = raw;
  if (!py::as_text(raw)) {
    bool decoded =
        py::guard([&] { text = py::call_method(raw, "decode", {"utf-8"}); }, [](const py::Failure&) {});
    if (!decoded) py::raise("ValueError", "o texto não está em UTF-8");
  }
  py::Object data = py::none();
  std::string problem;
  if (!py::guard([&] { data = py::from_json(py::text(text)); },
                 [&](const py::Failure& f) { problem = f.message; }))
    py::raise("ValueError", "não é um texto JSON: " + problem);
  if (!py::is_list(data) || py::length(data) == 0 || !py::is_dict(py::item(data, 0)))
    py::raise("ValueError", "o JSON não é uma lista que começa pelo registro");
  py::Dict object = py::dict_of(py::item(data, 0));
  if (!py::truth(py::call_method(object, "__contains__", {kind.required_key}))) throw WrongKind{};
  for (const std::string& key : kind.ignored_keys) py::call_method(object, "pop", {key, nullptr});
  if (!py::truth(py::call_method(object, "__contains__", {"publicid"})))
    py::raise("ValueError", "o registro não tem a chave publicid");
  if (kind.check_public_id) kind.check_public_id(object["publicid"]);
  refuse_unknown_keys(object, columns, kind.table, kind.unknown_key_is_other_kind);
  refuse_long_texts(object, text_limit, kind.table);

  Line line{object, py::none()};
  if (py::length(data) > 1 && kind.dependent) {
    py::Object rows = py::item(data, 1);
    if (!py::is_list(rows)) py::raise("ValueError", "o segundo elemento não é uma lista de registros");
    py::List cleaned;
    for (py::Handle row : rows) {
      if (!py::is_dict(row)) py::raise("ValueError", "o segundo elemento não é uma lista de registros");
      py::Object copy = py::dict_of(row);
      // The file may carry an owner id from another database, say 7; the null holds the place
      // until write_line sets the id the object has here, say 42.
      py::set_item(copy, kind.dependent->owner, nullptr);  // the owner is the imported object
      refuse_unknown_keys(copy, dependent_columns, kind.dependent->table);
      refuse_long_texts(copy, text_limit, kind.dependent->table);
      cleaned.append(kind.clean_nan ? stored_code::nan_to_none(copy) : copy);
    }
    line.dependents = cleaned;
  }
  return line;
}

// Of several objects sharing the public id, the one with the lowest id is updated, and it keeps
// that id. With a blank public id, the same line imported twice makes two objects.
void write_line(const Kind& kind, const Line& line) {
  db::transaction([&](db::Db& db) {
    py::Object publicid = line.object["publicid"];
    std::optional<Id> found;
    if (!blank(publicid)) {
      py::Rows rows = db.rows("select id from " + db::quote_table(kind.table) +
                                  " where publicid is not null and publicid = :publicid order by id limit 1",
                              {{"publicid", py::text(publicid)}});
      if (!rows.empty()) found = py::as_int(rows.at(0, "id"));
    }
    Id id = 0;
    if (found) {
      id = *found;
      db.update(kind.table, line.object, {{"id", id}});
      // The old rows go before the new ones are added, even when the line brings none; the
      // transaction restores them if a later insert fails.
      if (kind.dependent) db.remove(kind.dependent->table, {{kind.dependent->owner.c_str(), id}});
    } else {
      py::Rows made(db.insert(kind.table, line.object));
      id = py::as_int(made.at(0, "id")).value_or(0);
    }
    if (line.dependents.is_none()) return;
    for (py::Handle row : line.dependents) {
      py::set_item(row, kind.dependent->owner, py::integer(id));
      db.insert(kind.dependent->table, py::as_dict(row), nullptr);
    }
  });
}

}  // namespace

// A setting of 0 or less counts as 1.
long long text_limit() { return std::max(1LL, settings::integer(kTextLimitSetting, kTextLimit)); }

void refuse_long_texts(py::Handle object, long long most, std::string_view table) {
  for (auto [key, value] : py::as_dict(object)) {
    if (!py::as_text(value)) continue;
    long long length = static_cast<long long>(py::length(value));
    if (length > most)
      py::raise("ValueError", "o campo '" + py::text(key) + "' de " + std::string(table) + " tem " +
                                  std::to_string(length) + " caracteres; o máximo é " + std::to_string(most) +
                                  " (configuração " + kTextLimitSetting + ")");
  }
}

std::string export_line(const db::Db& db, const Kind& kind, Id id) {
  py::Object rows = clean_records(
      db, db.frame("select * from " + db::quote_table(kind.table) + " where id = :id", {{"id", id}}),
      {"id", "users_editing_id"});
  if (py::length(rows) == 0)
    py::raise("LookupError", "O registro " + std::to_string(id) + " não existe mais.");
  py::List line;
  line.append(py::item(rows, 0));
  if (kind.dependent) {
    const drafts::Dependent& d = *kind.dependent;
    line.append(clean_records(db,
                              db.frame("select * from " + db::quote_table(d.table) + " where " +
                                           quoted(d.owner) + " = :id order by " + d.order,
                                       {{"id", id}}),
                              {"id", d.owner.c_str()}));
  }
  return py::to_json_with_text(line);
}

Result import_file(const Kind& kind, py::Handle content) {
  Result result;
  db::Db db;
  std::set<std::string> columns = columns_of(db, kind.table);
  std::set<std::string> dependent_columns;
  if (kind.dependent) dependent_columns = columns_of(db, kind.dependent->table);

  const long long most = text_limit();
  std::vector<py::Object> lines = lines_of(content);
  for (size_t n = 0; n < lines.size(); ++n) {
    bool wrong_kind = false;
    bool done = py::guard(
        [&] {
          try {
            write_line(kind, read_line(lines[n], kind, columns, dependent_columns, most));
          } catch (const WrongKind&) {
            wrong_kind = true;
          }
        },
        [&](const py::Failure& failure) {
          // Counted from 1: when the third line fails, imported is 2 and the text says Linha 3.
          result.error = "Linha " + std::to_string(n + 1) + " não importada: " + failure.message;
        });
    // The inner catch has swallowed WrongKind, so the guard reports success; this test has to come
    // before the count, or the line would pass as imported.
    if (wrong_kind) {
      result.not_this_kind = true;
      result.error = kind.not_this_kind;
      return result;
    }
    if (!done) return result;
    ++result.imported;
  }
  return result;
}

}  // namespace transfer
