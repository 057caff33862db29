// Whole lists of grants and memberships: the ids that one holder has in a link table (the
// users of a group, the dashboards of a user, the groups of a task...), edited as one choice
// of ids shown by name and saved as a change: only the removed ids are deleted and only the
// added ones inserted, in one transaction.
//
//   grants::List members{"users_usersgroups", "users_id", {{"usersgroups_id", group}}};
//   grants::edit(db, members, grants::users(db),
//                {"Usuários", "multi_usersgroups" + id, "btn_SalvarGruposUsuarios"});
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/db.h"

namespace grants {

using Id = long long;

// The ids on offer and the text that shows each: its name, followed by " (id)" where two
// offered names are the same.
struct Choices {
  std::vector<Id> ids;
  std::vector<std::string> names;
  py::Object labels;  // {id: text}, for the choice's format function
};
Choices choices(const py::Rows& rows, std::string_view id_column = "id",
                std::string_view name_column = "name");
// Rows of an SQL text with the columns `id` and `name`.
Choices choices(const db::Db& db, std::string_view sql, const db::Binds& binds = {});
Choices users(const db::Db& db, bool active_only = false);  // by full name
Choices groups(const db::Db& db);
Choices dashboards(const db::Db& db);

// The rows of `table` that give the holder (its fixed columns) one `item` id each.
struct List {
  std::string table;  // e.g. "users_usersgroups"
  std::string item;   // the column of the listed ids, e.g. "users_id"
  db::Binds holder;   // e.g. {{"usersgroups_id", 7}}
};
// The item ids the holder has now, in the table's order.
std::vector<Id> granted(const db::Db& db, const List& list);

struct Changes {
  std::vector<Id> removed;  // held and offered, no longer chosen
  std::vector<Id> added;    // chosen, not held
};
// What a save changes: ids that are not on offer are never removed.
Changes changes(const std::vector<Id>& held, const std::vector<Id>& chosen, const std::vector<Id>& offered);
// Whether a save may go on, asked in its transaction before it writes (it shows its own refusal).
using Check = std::function<bool(const db::Db&)>;
// Applies the change from what is held now to `chosen`, in one transaction; nothing when
// `admits` refuses.
Changes save(const List& list, const std::vector<Id>& chosen, const std::vector<Id>& offered,
             const Check& admits = nullptr);

// How one list is drawn.
struct Editor {
  std::string label;     // the choice's label
  std::string key;       // its widget key (carries the holder, so each holder has its own)
  std::string save_key;  // the save button's key
  std::string save_label = ":material/save:";
  const List* start_from = nullptr;  // preselect another holder's ids ("Copiar de")
  Check admits = nullptr;            // the page's rule, checked in the save's transaction
};
// Draws the choice and its save button; true on the run in which it saved (not when refused).
// The preselection is what the holder (or `start_from`) has among the offered ids.
bool edit(const db::Db& db, const List& list, const Choices& choices, const Editor& editor);

// The users and the groups that hold one object (a dashboard, a task, a dynamic type), as two
// whole lists in one grant table: user grants have usersgroups_id null, group grants users_id.
struct ObjectGrants {
  std::string table;          // "dashboard_security", "tasks_security", ...
  std::string object_column;  // "dashboard_id", "tasks_id", ...
  Id object;
};
bool edit_users(const db::Db& db, const ObjectGrants& grants, const Choices& users, const Editor& editor);
bool edit_groups(const db::Db& db, const ObjectGrants& grants, const Choices& groups, const Editor& editor);

}  // namespace grants
