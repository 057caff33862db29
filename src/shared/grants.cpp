/*
 * Loads the ids a holder has in a link table, offers them as one multiple choice, and writes back
 * only the difference. A run of edit reads the grants for the preselection, draws the widgets and,
 * once the button is pressed, calls save, which reads the grants again inside a transaction and
 * lets changes work out the deletions and insertions. Labels for the choice come from choices,
 * which also fixes the set of ids a save may remove.
 */
#include "shared/grants.h"

#include <algorithm>
#include <map>

#include "platform/db_tables.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"

namespace grants {
namespace {

bool contains(const std::vector<Id>& ids, Id id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The format function of the choice: the text of an id.
std::string label_of(py::Object labels, py::Object id) {
  // An id without a label is shown as its number instead of failing.
  py::Object text = py::call_method(labels, "get", {id});
  return text.is_none() ? py::text(id) : py::text(text);
}

db::Binds with_item(const List& list, Id id) {
  // The copy keeps the item out of the holder's own dict, which is used again for the next id. The
  // result serves both as the condition of a delete and as the values of an insert.
  py::Dict values = py::as_dict(py::call_method(list.holder.dict, "copy"));
  values[py::str(list.item)] = py::integer(id);
  return db::Binds(values);
}

std::vector<Id> ids_of(py::Handle values) {
  std::vector<Id> ids;
  for (py::Handle value : values)
    if (auto id = py::as_int(value)) ids.push_back(*id);
  return ids;
}

py::Object as_list(const std::vector<Id>& ids) {
  py::List list;
  for (Id id : ids) list.append(py::integer(id));
  return list;
}

List object_list(const ObjectGrants& grants, const char* holder_column) {
  // The holder is the object column alone, so user and group rows of the object both match; rows
  // of the other sort have null in the item column, and granted passes over them.
  return List{grants.table, holder_column, db::Binds({{grants.object_column.c_str(), grants.object}})};
}

}  // namespace

Choices choices(const py::Rows& rows, std::string_view id_column, std::string_view name_column) {
  Choices result;
  std::map<std::string, int> uses;
  for (size_t r = 0; r < rows.size(); ++r) {
    auto id = py::as_int(rows.at(r, id_column));
    // A repeated id is skipped before its name is counted, so a row that occurs twice does not
    // look like two people of one name.
    if (!id || contains(result.ids, *id)) continue;
    result.ids.push_back(*id);
    result.names.push_back(rows.text_at(r, name_column));
    ++uses[result.names.back()];
  }
  py::Dict labels;
  for (size_t i = 0; i < result.ids.size(); ++i) {
    std::string text = result.names[i];
    // Names must all be counted before a label is made: ids 3 and 5 both named Ana become "Ana
    // (3)" and "Ana (5)", the first as well as the second.
    if (uses[text] > 1) text += " (" + std::to_string(result.ids[i]) + ")";
    labels[py::integer(result.ids[i])] = py::str(text);
  }
  result.labels = labels;
  return result;
}

Choices choices(const db::Db& db, std::string_view sql, const db::Binds& binds) {
  return choices(db.rows(sql, binds));
}

Choices users(const db::Db& db, bool active_only) {
  return choices(db, active_only ? "select id, fullname as name from users where active order by fullname, id"
                                 : "select id, fullname as name from users order by fullname, id");
}

Choices groups(const db::Db& db) { return choices(db, "select id, name from usersgroups order by name, id"); }

Choices dashboards(const db::Db& db) {
  return choices(db, "select id, name from dashboard order by name, id");
}

std::vector<Id> granted(const db::Db& db, const List& list) {
  py::Dict columns;
  // The item column is selected under the fixed name "item", so the loop below works for any link
  // table.
  columns[py::str(list.item)] = py::str("item");
  py::Rows rows(db::select(db, list.table, columns, list.holder.dict));
  std::vector<Id> ids;
  for (size_t r = 0; r < rows.size(); ++r)
    if (auto id = py::as_int(rows.at(r, "item")); id && !contains(ids, *id)) ids.push_back(*id);
  return ids;
}

// With held {1, 2, 9}, chosen {2, 3} and offered {1, 2, 3}, removed is {1} and added is {3}. The 9
// stays, because the user never saw it and so cannot have deselected it.
Changes changes(const std::vector<Id>& held, const std::vector<Id>& chosen, const std::vector<Id>& offered) {
  Changes result;
  for (Id id : held)
    if (contains(offered, id) && !contains(chosen, id)) result.removed.push_back(id);
  for (Id id : chosen)
    if (!contains(held, id) && !contains(result.added, id)) result.added.push_back(id);
  return result;
}

Changes save(const List& list, const std::vector<Id>& chosen, const std::vector<Id>& offered,
             const Check& admits) {
  Changes result;
  db::transaction([&](db::Db& db) {
    // A refusal leaves result empty, which looks the same as a save with nothing to change; edit
    // therefore keeps its own flag.
    if (admits && !admits(db)) return;
    // What is held is read again here, not taken from the time of drawing, so grants changed in
    // between are compared as they now stand.
    result = changes(granted(db, list), chosen, offered);
    for (Id id : result.removed) db.remove(list.table, with_item(list, id));
    for (Id id : result.added) db.insert(list.table, with_item(list, id), nullptr);
  });
  return result;
}

bool edit(const db::Db& db, const List& list, const Choices& choices, const Editor& editor) {
  // start_from affects only this preselection; the save still compares with what list itself
  // holds.
  std::vector<Id> start;
  for (Id id : granted(db, editor.start_from ? *editor.start_from : list))
    if (contains(choices.ids, id)) start.push_back(id);
  py::Object chosen =
      ui::multiselect(editor.label, as_list(choices.ids),
                      {{"default", as_list(start)},
                       {"format_func", py::callable("grants.label", &label_of, choices.labels)},
                       {"placeholder", "Escolha as opções"},
                       {"key", editor.key}});
  if (!ui::button(editor.save_label, {{"key", editor.save_key}})) return false;
  // Set from inside the transaction, so that a refused save returns false although the button was
  // pressed.
  bool admitted = true;
  save(list, ids_of(chosen), choices.ids, [&](const db::Db& db) {
    admitted = !editor.admits || editor.admits(db);
    return admitted;
  });
  return admitted;
}

bool edit_users(const db::Db& db, const ObjectGrants& grants, const Choices& users, const Editor& editor) {
  return edit(db, object_list(grants, "users_id"), users, editor);
}

bool edit_groups(const db::Db& db, const ObjectGrants& grants, const Choices& groups, const Editor& editor) {
  return edit(db, object_list(grants, "usersgroups_id"), groups, editor);
}

}  // namespace grants
