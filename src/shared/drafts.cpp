/*
 * Turns a Kind, the description of an object's tables, into the SQL for editing it beside its live
 * definition. Editors go through write or insert, which put drafted values in tmp columns and
 * stamp the row; pending_condition finds those drafts, and commit moves them into the live columns
 * and stores a snapshot of the result. choose_savepoint reads a snapshot back, and
 * savepoint_dialog hands it to the caller's drawing function. Drafts and history live in database
 * rows; nothing is kept here between calls.
 */
#include "shared/drafts.h"

#include "platform/db_tables.h"
#include "platform/frame.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/html_escape.h"
#include "shared/stored_code.h"

namespace drafts {
namespace {

// Names in these statements come from the kinds' descriptions, never from input.
std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string table_name(std::string_view table) { return db::quote_table(table); }

// No zone is passed, so this is a naive local time; commit stamps rows with the database's
// current_timestamp instead.
py::Object now() { return py::call_method(py::attribute("datetime", "datetime"), "now"); }

// "c = coalesce(tmpc, c), ..." and "tmpc = null, ...".
std::string copy_drafts(const std::vector<std::string>& columns) {
  // For the one column parameters this gives "parameters" = coalesce("tmpparameters",
  // "parameters"), "tmpparameters" = null. Copying and clearing fit in one UPDATE because SQL
  // evaluates the right sides on the old row. At least one column is needed: callers append a
  // comma and more assignments.
  std::string sets;
  for (const std::string& c : columns) {
    if (!sets.empty()) sets += ", ";
    sets += quoted(c) + " = coalesce(" + quoted("tmp" + c) + ", " + quoted(c) + ")";
  }
  for (const std::string& c : columns) sets += ", " + quoted("tmp" + c) + " = null";
  return sets;
}

// The rows of a frame as a list of objects, every missing value as the text "null".
py::Object rows_with_null_text(py::Handle df) {
  py::Object records = frame::records(df);
  for (py::Handle record : records) {
    // Only values of existing keys are replaced, so the dict keeps its size while it is walked.
    // Afterwards a missing value and a stored text "null" look the same.
    py::Dict row = py::as_dict(record);
    for (auto [key, value] : row)
      if (value.is_none()) py::set_item(row, key, "null");
  }
  return records;
}

py::Object json_text(py::Handle value) { return py::str(py::to_json_with_text(value)); }

py::Object maybe_json(py::Object stored) {
  if (!py::as_text(stored)) return stored;
  py::Object parsed = stored;
  // Text that does not parse is no error here: the stored text itself goes on to the caller.
  py::guard([&] { parsed = py::from_json(py::text(stored)); }, [&](const py::Failure&) { parsed = stored; });
  return parsed;
}

}  // namespace

std::string savepoints_table(const Kind& kind) { return kind.table + "_savepoints"; }

std::string current(std::string_view column) {
  // The names go in without quotes, unlike in the statements built below, so the column must be
  // one that SQL reads bare. coalesce skips only null, so an empty draft still hides the live
  // value.
  return "coalesce(tmp" + std::string(column) + "," + std::string(column) + ")";
}

py::Object stored_value(const Draft& draft) {
  py::Object value = draft.value.object;
  switch (draft.form) {
    case Form::kept:
      return value;
    case Form::text:
      // A null tmp column means "no draft", so an emptied field must be stored as "" or the edit
      // would vanish and the live value would come back.
      return value.is_none() ? py::str("") : value;
    case Form::code:
      return py::str(stored_code::encode(value.is_none() ? std::string() : py::text(value)));
  }
  return value;
}

void write(const db::Db& db, std::string_view table, Id id, const std::vector<Draft>& drafts, Id user,
           const db::Binds& fields) {
  py::Dict values;
  values["users_editing_id"] = py::integer(user);
  values["date_last_edit"] = now();
  // Later keys replace earlier ones: a field named like a stamp column overrides the stamp, and a
  // draft overrides a field given for the same tmp column.
  for (auto [key, value] : fields.dict) values[key] = value;
  for (const Draft& draft : drafts) values[py::str("tmp" + draft.column)] = stored_value(draft);
  db.update(table, values, {{"id", id}});
}

Id insert(const db::Db& db, std::string_view table, const db::Binds& fields, const std::vector<Draft>& drafts,
          Id user) {
  py::Dict values;
  values["users_editing_id"] = py::integer(user);
  values["date_last_edit"] = now();
  for (auto [key, value] : fields.dict) values[key] = value;
  for (const Draft& draft : drafts) values[py::str("tmp" + draft.column)] = stored_value(draft);
  py::Rows made(db.insert(table, values));
  // 0 stands for "no id came back"; a caller must not use it as a row.
  return made.empty() ? 0 : py::as_int(made.at(0, "id")).value_or(0);
}

// With drafted {"command"} and no dependent the result is ("tmpcommand" is not null). The outer
// parentheses let callers combine it with other conditions. drafted needs at least one column,
// since the dependent part begins with "or".
std::string pending_condition(const Kind& kind) {
  std::string condition;
  for (const std::string& c : kind.drafted) {
    if (!condition.empty()) condition += " or ";
    condition += quoted("tmp" + c) + " is not null";
  }
  if (kind.dependent) {
    const Dependent& d = *kind.dependent;
    // Inside the subquery a bare id would mean the dependent row's own, so the outer id is
    // qualified with the table name. A query that uses this condition must therefore not give the
    // table an alias.
    condition += " or exists (select 1 from " + table_name(d.table) + " d where d." + quoted(d.owner) +
                 " = " + table_name(kind.table) + ".id and d.users_editing_id is not null)";
  }
  return "(" + condition + ")";
}

bool pending(const db::Db& db, const Kind& kind, Id id) {
  std::string sql =
      "select " + pending_condition(kind) + " as pending from " + table_name(kind.table) + " where id = :id";
  py::Rows rows = db.rows(sql, {{"id", id}});
  // An id without a row counts as not pending.
  return !rows.empty() && py::truth(rows.at(0, "pending"));
}

std::string snapshot(const db::Db& db, const Kind& kind, Id id) {
  py::Object rows = rows_with_null_text(
      db.frame("select * from " + table_name(kind.table) + " where id = :id", {{"id", id}}));
  // The shape depends on the kind: a plain list holding the row without dependents, a pair of
  // lists with them. Readers of a save point have to expect the one that fits.
  if (!kind.dependent) return py::text(json_text(rows));
  const Dependent& d = *kind.dependent;
  py::Object dependents = rows_with_null_text(db.frame(
      "select * from " + table_name(d.table) + " where " + quoted(d.owner) + " = :id order by " + d.order,
      {{"id", id}}));
  return py::text(json_text(py::Value({rows, dependents}).object));
}

void commit(const Kind& kind, Id id, Id user) {
  db::transaction([&](db::Db& db) {
    // An UPDATE that matches no row succeeds silently, so a deleted object is detected here,
    // before anything is written.
    if (db.rows("select id from " + table_name(kind.table) + " where id = :id", {{"id", id}}).empty())
      py::raise("LookupError",
                "O registro " + std::to_string(id) + " de " + kind.table + " não existe mais.");
    if (kind.dependent) {
      const Dependent& d = *kind.dependent;
      // Dependent rows lose their users_editing_id because pending_condition reads it as the sign
      // of a draft. The object's own row keeps the committing user, as only its tmp columns are
      // tested.
      db.run("update " + table_name(d.table) + " set " + copy_drafts(d.drafted) +
                 ", date_last_edit = current_timestamp, users_editing_id = null where " + quoted(d.owner) +
                 " = :id",
             {{"id", id}});
    }
    db.run("update " + table_name(kind.table) + " set " + copy_drafts(kind.drafted) +
               ", date_last_edit = current_timestamp, users_editing_id = :user where id = :id",
           {{"id", id}, {"user", user}});
    py::Dict point;
    point[py::str(kind.savepoint_owner)] = py::integer(id);
    point["users_id"] = py::integer(user);
    // Taken after both updates and through the transaction's own connection, so it holds the newly
    // committed values with the drafts already cleared.
    point["jsonsavepoints"] = py::str(snapshot(db, kind, id));
    db.insert(savepoints_table(kind), point, nullptr);
  });
}

std::optional<SavePoint> choose_savepoint(const db::Db& db, const Kind& kind, Id id) {
  // The left join keeps save points whose user no longer exists, and the id breaks ties between
  // equal times so that the order is stable.
  std::string sql =
      "select sp.id \"ID\", sp.dtinc \"Dt Inc\", users.fullname \"User Name\", sp.jsonsavepoints from " +
      table_name(savepoints_table(kind)) + " sp left join users on users.id = sp.users_id where sp." +
      quoted(kind.savepoint_owner) + " = :id order by sp.dtinc desc, sp.id desc";
  py::Object list = db.frame(sql, {{"id", id}});
  // The snapshots stay out of the drawn table but remain in list, in the same row order, so a
  // selected position leads straight to its snapshot.
  py::Object shown = py::item(list, py::Value({"ID", "Dt Inc", "User Name"}));
  py::Object event = ui::element(
      "dataframe", {shown}, {{"hide_index", true}, {"on_select", "rerun"}, {"selection_mode", "single-row"}});
  py::Object positions = py::item(py::get(event, "selection"), "rows");
  if (py::length(positions) == 0) return std::nullopt;
  auto position = py::as_int(py::item(positions, 0));
  py::Rows rows(list);
  // A position that does not fit the rows just read counts as no choice.
  if (!position || *position < 0 || static_cast<size_t>(*position) >= rows.size()) return std::nullopt;
  size_t row = static_cast<size_t>(*position);
  return SavePoint{py::as_int(rows.at(row, "ID")).value_or(0),
                   maybe_json(py::Value(rows.at(row, "jsonsavepoints")).object)};
}

void savepoint_dialog(const db::Db& db, const Kind& kind, Id id, std::string_view of_kind,
                      const std::function<void(const SavePoint&)>& show) {
  std::optional<SavePoint> point = choose_savepoint(db, kind, id);
  if (!point) return;
  // Only show is guarded: a failure while the list is read or drawn passes on to the caller.
  py::guard([&] { show(*point); },
            [&](const py::Failure& f) {
              ui::error("O save point " + std::to_string(point->id) + " não tem o formato " +
                        std::string(of_kind) + ": " + f.message);
            });
}

std::string marked_name(std::string_view name, bool pending, bool mine) {
  std::string escaped = html::escape(name);
  if (!pending) return escaped;
  return std::string(mine ? "<font color=red><b>" : "<font color=orange><b>") + escaped + "</b></font>";
}

std::string marked_name_column(std::string_view pending, std::string_view mine, std::string_view name) {
  const std::string column(name);
  // The ampersand is replaced innermost, hence first; done later it would turn the "&lt;" made
  // from "<" into "&amp;lt;". The coalesce is needed because joining null to text with || gives
  // null, which would blank the whole cell.
  return "case when " + std::string(pending) + " then case when " + std::string(mine) +
         " then '!<font color=red><b>' else '!<font color=orange><b>' end || "
         "replace(replace(replace(coalesce(" +
         column + ", ''), '&', '&amp;'), '<', '&lt;'), '>', '&gt;') || '</b></font>' else " + column + " end";
}

}  // namespace drafts
