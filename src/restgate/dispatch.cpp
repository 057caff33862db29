// The requests: one task ("API"), table steps ended by a task ("PROCESS"), one table operation
// ("POST", "PUT", "DELETE", "GET") and one database job ("db").
#include <algorithm>
#include <optional>
#include <string>

#include "platform/db.h"
#include "platform/db_tables.h"
#include "platform/settings.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "restgate/restgate.h"
#include "restgate/table_request.h"

namespace restgate {
namespace {

// Rows a table read answers at most, unless the setting says otherwise: about 100 kB of JSON for
// a table of ten short columns. The caller pages on with "offset".
constexpr const char* kTableRowsSetting = "sys_api_table_rows";
constexpr long long kTableRows = 1000;

// The match is exact and case-sensitive: "get" is not a table method. process_data and
// process_request both route by this test, and flag_of knows the same four words.
bool is_table_method(std::string_view word) {
  return word == "POST" || word == "PUT" || word == "DELETE" || word == "GET";
}

py::Object parse(py::Handle text) { return py::call(py::attribute("json", "loads"), {text}); }

// Python's dict.get: the fallback stands in only for an absent key. A key that is present with
// null gives None, not the fallback.
py::Object member(py::Handle object, const char* name, py::Value fallback = nullptr) {
  return py::call_method(object, "get", {name, fallback});
}

// crud_table calls this before it parses the request or checks the right, so refused calls are
// logged too.
void log_call(py::Handle method, py::Handle request) {
  py::call(py::attribute("utils.library.syslog", "savelog"), {"api"},
           {{"pClass", py::attribute(kModule, "__file__")},
            {"pDef", "crud_table"},
            {"pMessage", py::str(py::text(method))},
            {"pData", request}});
}

// Called once the operation's transaction is over, so the rollback of the failed operation comes
// before this entry.
void log_failure(py::Handle method, const std::string& message) {
  py::call(py::attribute("utils.library.syslog", "savelog"), {"api"},
           {{"pType", "error"},
            {"pClass", py::attribute(kModule, "__file__")},
            {"pDef", "crud_table"},
            {"pMessage", py::str(py::text(method))},
            {"pData", message}});
}

// The rows of a frame as {column: value}: missing cells None, numbers, texts, dates and times
// as Python has them.
py::Object row_objects(py::Handle frame) {
  py::Object names = py::list_of(py::get(frame, "columns"));
  // NA and NaT are single objects in pandas, so the loop below can test for them by identity.
  py::Object na = py::attribute("pandas", "NA");
  py::Object nat = py::attribute("pandas", "NaT");
  // One conversion of the whole frame to object cells keeps each column's own kind of value, where
  // a common numeric type could turn integers into floats.
  py::Object cells = py::call_method(
      py::call_method(frame, "to_numpy", {}, {{"dtype", py::attribute("builtins", "object")}}), "tolist");
  py::List records;
  const size_t width = py::length(names);
  for (py::Handle row : cells) {
    py::Dict record;
    for (size_t c = 0; c < width; ++c) {
      py::Object cell = py::item(row, py::integer(static_cast<long long>(c)));
      // The general missing test is asked of floats alone, to catch NaN; texts, lists and other
      // cells pass through untouched. With columns id, price, note, the row [7, NaN, "x"] becomes
      // {id: 7, price: None, note: "x"}.
      const bool missing = cell.is_none() || cell.is(na) || cell.is(nat) ||
                           (py::type_name(cell) == "float" && py::is_missing(cell));
      // Records are keyed by column name, so of two columns with the same name the later one's
      // cell remains.
      py::set_item(record, py::item(names, py::integer(static_cast<long long>(c))),
                   missing ? py::none() : cell);
    }
    records.append(record);
  }
  return records;
}

// A name that can't be quoted gives "" instead of an error. table_access then checks the right
// alone and returns no columns, and an allowed caller meets the quoting error again in
// run_operation, where it becomes the failure answer.
std::string quoted_or_empty(py::Handle table_name) {
  std::string quoted;
  py::guard([&] { quoted = db::quote_table(py::text(table_name)); }, [](const py::Failure&) {});
  return quoted;
}

// Runs inside crud_table's guard: a missing "table", "data" or "id" member raises here and comes
// back as the failure answer. The columns are those table_access read from the database.
py::Object run_operation(const db::Db& db, std::string_view method, py::Handle request,
                         const table::Columns& columns) {
  const std::string name = py::text(py::item(request, "table"));
  const std::string quoted = db::quote_table(name);
  if (method == "GET") {
    // The setting is held to at least 1, so a stored 0 or negative number still lets a read answer
    // one row.
    table::Page page = table::page_of(member(request, "limit"), member(request, "offset"),
                                      std::max(1LL, settings::integer(kTableRowsSetting, kTableRows)));
    table::Statement select =
        table::select(quoted, columns, member(request, "fields", py::Dict()),
                      member(request, "where", py::Dict()), member(request, "orderby", "  id asc"), page);
    return db.frame(select.sql, db::Binds(select.binds));
  }
  if (method == "POST")
    return db::insert_rows(db, name, table::row_values(py::item(request, "data"), columns));
  // Updates and deletes are keyed by the request's "id" alone; "where" is read only by GET.
  py::Dict key;
  key[py::str("id")] = table::row_key(py::item(request, "id"));
  if (method == "PUT")
    return db::update_rows(db, name, table::row_values(py::item(request, "data"), columns), key);
  // Reached for whichever word is not one of the three above, so a new method needs its own branch
  // before this line.
  return db::delete_rows(db, name, key);
}

// Runs the task row `task` for the caller: `parameters` become its keyword arguments after
// source="api".
py::Object run_task(long long task, py::Handle parameters) {
  py::Dict kwargs;
  kwargs[py::str("source")] = py::str("api");
  py::Object given = py::Value(parameters).object;
  if (!given.is_none())
    for (auto [key, value] : py::as_dict(given)) {
      // kwargs is one dictionary, so a "source" from the caller would silently replace "api". It
      // is refused with the TypeError that Python gives for a repeated argument.
      if (py::text(key) == "source")
        py::raise("TypeError", "run_qorva_task() got multiple values for argument 'source'");
      kwargs[key] = value;
    }
  return py::call_with(py::attribute("utils.library.tasks", "run_qorva_task_id"), {py::integer(task)},
                       kwargs);
}

py::Object api_request(py::Handle request, py::Handle current_user) {
  py::Dict members = py::as_dict(request);
  if (py::length(members) == 0) return py::none();
  // Only the first member counts, in the order of the JSON text: {"a": {}, "b": {}} asks for task
  // a, and b is ignored.
  py::Object first = py::item(py::list_of(members), 0);
  py::Object parameters = py::item(members, first);
  std::optional<long long> task = permitted_task(first, current_user);
  if (!task) return refusal(kTaskRefused);
  // Empty or null parameters run the task with source alone; current_user is added only to
  // parameters that hold something.
  if (!py::truth(parameters)) return run_task(*task, py::none());
  py::Dict copy = py::as_dict(py::call_method(py::as_dict(parameters), "copy"));
  // Set after the copy, so the authenticated email replaces any "current_user" the caller sent,
  // and the parsed request itself stays unchanged.
  copy[py::str("current_user")] = py::item(current_user, "email");
  return run_task(*task, copy);
}

// The steps in order; the first refused or failed table step ends the request with its answer
// (the steps before it stay done); a "task" member runs that task and ends the request.
py::Object process_request(py::Handle steps, py::Handle current_user) {
  for (py::Handle step : steps) {
    for (auto [key, value] : py::as_dict(step)) {
      std::string name = py::text(key);
      if (is_table_method(name)) {
        // crud_table parses its argument, so a table step's value must be JSON text, not a nested
        // object. Each step has its own crud_table call and transaction, which is why earlier
        // steps stay done.
        py::Object answer =
            crud_table(py::str(name), py::Value(value).object, py::Value(current_user).object);
        // A list is the sign of success: crud_table answers rows as a list, while refusals and
        // failures are dictionaries.
        if (!py::is_list(answer)) return answer;
      } else if (name == "task") {
        py::Object task_name = py::item(value, "name");
        std::optional<long long> task = permitted_task(task_name, current_user);
        if (!task) return refusal(kTaskRefused);
        py::Object parameters = member(value, "parameters", py::none());
        // Tells an absent "parameters" from one that is present. Absent, the task runs without
        // current_user; present, even as an empty object, it gets current_user below, unlike in
        // api_request.
        if (!py::truth(py::call_method(py::as_dict(value), "__contains__", {"parameters"})))
          return run_task(*task, py::none());
        py::set_item(parameters, "current_user", py::item(current_user, "email"));
        return run_task(*task, parameters);
      }
    }
  }
  return py::none();
}

py::Object db_job(py::Handle job, py::Handle current_user) {
  // The check comes before the job's members become keyword arguments of Db, so nothing is built
  // for other callers.
  if (!is_superadmin(py::item(current_user, "email"))) return refusal(kTaskRefused);
  py::Object made = py::call_with(py::attribute("utils.library.db", "Db"), {}, py::as_dict(job));
  return py::call_method(made, "execute");
}

}  // namespace

// Refusals use the key "erro", while a failed operation answers under "error"; clients can tell
// the two apart by key.
py::Object refusal(const char* text) { return py::make_dict({{"erro", text}}); }

py::Object process_data(py::Object data, py::Object method, py::Object current_user) {
  if (!py::truth(current_user)) refuse_credentials();
  const std::string word = py::as_text(method).value_or("");
  const bool is_db = py::as_text(method) && word == "db";
  // Only "db" data is decrypted before parsing. Parsing precedes the method checks below, so
  // malformed JSON raises even for a method that would answer None.
  py::Object request =
      parse(is_db ? py::call(py::attribute("utils.library.crypt", "decrypt_string"), {data}) : data);
  if (!py::as_text(method)) return py::none();
  if (word == "PROCESS") return process_request(request, current_user);
  if (word == "API") return api_request(request, current_user);
  // crud_table parses again, so for table methods the outer JSON must itself hold a text: a JSON
  // string whose content is the request object.
  if (is_table_method(word)) return crud_table(method, request, current_user);
  if (is_db) return db_job(request, current_user);
  return py::none();
}

py::Object crud_table(py::Object method, py::Object pjsondata, py::Object current_user) {
  const std::string word = py::text(method);
  // The log line, the right and the operation on one connection, the operation's writes
  // committed with it. A failing operation rolls back and gives the failure answer; anything
  // failing before it passes on.
  struct OperationFailed {};
  // These three outlive the transaction: the lambda fills them, and the answer is built from them
  // after it ends.
  TableAccess access;
  py::Object rows = py::none();
  std::optional<py::Failure> failure;
  db::Db db;
  try {
    db::transaction([&](db::Db& joined) {
      log_call(method, pjsondata);
      py::Object request = parse(pjsondata);
      py::Object table_name = py::item(request, "table");
      access = table_access(table_name, current_user, method, quoted_or_empty(table_name));
      // A plain return ends the transaction normally, so a refusal does not undo the log line.
      if (!access.allowed) return;
      py::guard([&] { rows = run_operation(joined, word, request, access.columns); },
                [&](const py::Failure& failed) { failure = failed; });
      // guard has already caught the Python error, so without this throw the transaction would end
      // as a success and commit. The local type lets the catch below take this case alone; other
      // errors pass on.
      if (failure) throw OperationFailed{};
    });
  } catch (const OperationFailed&) {
  }
  if (!access.allowed) return refusal(kTableRefused);
  py::call_method(db.python(), "__del__");
  py::Object answer = py::none();
  // The rows are converted after the transaction, so a failure here yields the error answer
  // without rolling the operation back.
  if (!failure)
    py::guard([&] { answer = row_objects(rows); }, [&](const py::Failure& failed) { failure = failed; });
  if (failure) {
    log_failure(method, failure->message);
    answer = py::make_dict({{"error", std::string(kTableFailed) + "\n" + failure->message}});
  }
  return answer;
}

}  // namespace restgate
