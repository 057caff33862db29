// The trigger administration page: the trigger browser filtered by connection and table, and
// for the selected trigger its save point, export, code editor and save point history; the
// import of trigger files in the side bar.
#pragma once
#include <optional>
#include <string>

#include "python/classes.h"
#include "shared/drafts.h"

namespace trigger_console {

using Id = long long;

// The trigger as the drafts, save points, export and import see it.
const drafts::Kind& trigger_kind();

void draw_page();

// The trigger last selected in the browser, kept in the session; 0 for none.
Id current_trigger();
void set_current_trigger(Id id);

// The trigger as its editor shows it: the draft where there is one.
struct Trigger {
  Id id = 0;
  std::string table;
  std::string name;
  bool pending = false;          // a draft is pending
  Id editor = 0;                 // who saved it
  py::Object code = py::none();  // stored code text: the draft, else the committed code
};
std::optional<Trigger> read_trigger(const db::Db& db, Id id);
py::Dict as_record(const Trigger& trigger);
Trigger from_record(py::Handle record);
// The name, escaped, in bold red while the session user holds the draft, orange while another
// user does, plain without a draft.
std::string marked_name(const Trigger& trigger, Id me);

// The browser's selection handler: brwDynType_Selection(*args, **kwargs), the browser bound.
void on_select(py::Object crud, py::VarArgs args, py::VarKwargs kwargs);
// The upload field's change handler.
void import_upload(py::Object crud);
// Dialog bodies: the code editor of one trigger, and the save point history of the current one.
void edit_dialog(py::Object crud, py::Object record);
void savepoints_dialog(py::Object crud);

// The record model of the browser's form, declared when the module loads.
py::Object trigger_model();

// The running code of triggers is read again (after the triggers table changed here).
void triggers_changed();

}  // namespace trigger_console
