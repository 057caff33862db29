// Drafts and save points of objects whose code is edited apart from the live definition
// (reports, tasks, triggers). One component, driven by a description of the object's table:
//
//   const drafts::Kind tasks{.table = "tasks", .drafted = {"command", "parameters"},
//                            .savepoint_owner = "tasks_id", .required_key = "command",
//                            .not_this_kind = "Json não parece ser de uma task"};
//   drafts::write(db, tasks.table, id, {{"command", code, drafts::Form::code}}, user.id);
//   drafts::commit(tasks, id, user.id);                  // copies the drafts, keeps a save point
//   if (auto point = drafts::choose_savepoint(db, tasks, id)) ...  // the history dialog's list
//
// Each live column <c> of `drafted` has a draft column tmp<c> in the same row; null means no
// draft, "" is a draft. Editors write only drafts, stamped with users_editing_id and
// date_last_edit. A commit copies every draft that is not null into its live column, clears
// the drafts and stores a snapshot in <table>_savepoints, all in one transaction. Export and
// import by public id are in shared/transfer.h.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db.h"

namespace drafts {

using Id = long long;

// Rows that belong to the object and are committed, exported and imported with it (the
// queries of a report). Their own drafts are marked by a users_editing_id that is not null.
struct Dependent {
  std::string table;                 // "report_datasource"
  std::string owner;                 // the column that holds the object's id: "reportid"
  std::vector<std::string> drafted;  // {"sqlquery", "parameters"}
  std::string order = "sequence, id";
};

struct Kind {
  std::string table;                 // "report"
  std::vector<std::string> drafted;  // {"parameters", "pageheader", "bodyhtml"}
  std::string savepoint_owner;       // the column of <table>_savepoints naming the object
  std::optional<Dependent> dependent;
  // Import: a line whose object lacks this key is not of this kind, and gets this error.
  std::string required_key;
  std::string not_this_kind;
  // Import: keys taken out of each imported object before its keys are checked (an "id" that
  // must not reach the row); any other key that is not a column refuses the line.
  std::vector<std::string> ignored_keys;
  // Import: such a key means the line is of another kind (the not_this_kind error).
  bool unknown_key_is_other_kind = false;
  // Import: NaN texts of the dependent rows become null (rows that went through a frame).
  bool clean_nan = true;
  // Import: raises ValueError for a public id this kind may not have.
  void (*check_public_id)(py::Handle) = nullptr;
};

std::string savepoints_table(const Kind& kind);
// "coalesce(tmp<c>,<c>)": the draft where there is one, else the live value.
std::string current(std::string_view column);

// What a draft column receives.
enum class Form {
  text,  // as typed
  code,  // stored code text, always in the enciphered form
  kept,  // a stored value written back as it was read (plain or enciphered, or None)
};
struct Draft {
  std::string column;  // the live column; the value goes to tmp<column>
  py::Value value;     // a text; None stands for ""
  Form form = Form::text;
};
// The value that a draft column stores for `draft`.
py::Object stored_value(const Draft& draft);
// Writes tmp<column> of each draft into row `id` of `table`, with users_editing_id = `user`
// and date_last_edit = the application's current local time, and `fields` (columns without a
// draft) as they are, in one statement.
void write(const db::Db& db, std::string_view table, Id id, const std::vector<Draft>& drafts, Id user,
           const db::Binds& fields = {});
// Inserts a row whose drafted values are drafts only (live columns null), stamped the same
// way; `fields` are written as they are. Gives the new row's id.
Id insert(const db::Db& db, std::string_view table, const db::Binds& fields, const std::vector<Draft>& drafts,
          Id user);

// Whether the object has pending drafts: a draft column of its row, or a dependent row
// stamped by an editor.
bool pending(const db::Db& db, const Kind& kind, Id id);
// An SQL condition over the object's table (unqualified columns) that holds while it has
// pending drafts; for browser columns.
std::string pending_condition(const Kind& kind);

// Commits the drafts of object `id` and of its dependent rows, and inserts a save point by
// `user`; one transaction: a failure leaves the object, its rows and its history as they were.
void commit(const Kind& kind, Id id, Id user);
// The snapshot of the object as stored now: its rows (one) and, with dependents, their rows,
// as [rows, dependent rows]; every null as the text "null".
std::string snapshot(const db::Db& db, const Kind& kind, Id id);

// The save point history: a table of "ID", "Dt Inc" and "User Name", newest first, in which
// one row can be chosen (the choice reruns the caller's dialog). Gives the chosen save point.
struct SavePoint {
  Id id;
  py::Object snapshot;  // the parsed JSON, or the stored value when it is not JSON text
};
std::optional<SavePoint> choose_savepoint(const db::Db& db, const Kind& kind, Id id);
// The history dialog's body: the list, and the chosen save point drawn by `show`. A snapshot
// that `show` cannot read gets an error: "O save point <id> não tem o formato " + `of_kind`
// ("de uma tarefa").
void savepoint_dialog(const db::Db& db, const Kind& kind, Id id, std::string_view of_kind,
                      const std::function<void(const SavePoint&)>& show);

// The mark of a name while a draft is pending: bold red for the user who holds the draft
// (`mine`), bold orange for everyone else; the name is escaped for markup.
std::string marked_name(std::string_view name, bool pending, bool mine);
// The same as a browser column: an SQL expression over the browser's table that gives
// "!<font ...><b>name</b></font>" (a markup cell) while `pending` holds, red while `mine` also
// holds, and the plain `name` column otherwise. Both conditions are SQL of the page's own.
std::string marked_name_column(std::string_view pending, std::string_view mine, std::string_view name);

}  // namespace drafts
