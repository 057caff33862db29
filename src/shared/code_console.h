// What the administration pages of stored code (tasks, triggers, reports) draw alike for the
// selected row: its save point and export buttons in the browser's button row, and the side
// bar's history button and the row's edit button, each opening its dialog.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/session.h"
#include "python/object.h"
#include "shared/drafts.h"

namespace code_console {

using Id = drafts::Id;

// The key of a button that acts on one record (its Save, a query's Delete): `name` and the
// record's id. The framework knows a keyed button by its key alone, so one key for every record
// would make a press of record A's Save, taken in a run that already draws record B (a row ticked
// just before, a press held for an editor's text), a press of B's, and Ctrl+S, which finds its
// button again by the key, could not tell them apart.
inline std::string record_key(std::string_view name, Id record) {
  return std::string(name) + "_" + std::to_string(record);
}

// The save point button ("ssaveponints" unless another key is given): whether it was pressed.
bool save_point_pressed(py::Handle place, const char* key = "ssaveponints");

// The download of the object's export file (one line, shared/transfer.h), named `file_name`.
void download_button(py::Handle place, const db::Db& db, const drafts::Kind& kind, Id id,
                     const std::string& file_name, const char* key);

// Whether the session user may export objects by their public id: developers and
// super-administrators.
bool may_export(const session::User& me);

// The side bar's history button opens `history` as the "Savepoints" dialog; the edit button
// in `edit_place` opens `editor` as the dialog `title`, which only its own buttons close. Both
// are dialog bodies (py::callable); each dialog is a fragment of its own. The editor opens too
// for a press made in it on a page an earlier server drew (ui::reopens), when that page sent
// the state of a widget with one of `record_keys`, the editor's keys named for its record.
void dialogs(py::Object history, py::Object editor, std::string_view title, py::Handle edit_place,
             const std::vector<std::string>& record_keys, const char* edit_label = ":material/draw:");

// The connections of the secrets file (db::connection_names); none, after a warning on the
// page, when the file cannot be read.
std::vector<std::string> connection_names();

}  // namespace code_console
