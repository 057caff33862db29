// The task administration page: the task browser with its search in code, the code editor,
// save points, export and import, and for the selected task its schedules and API grants;
// last, the weekly windows in which scheduled runs are blocked.
#pragma once
#include <optional>
#include <string>

#include "python/classes.h"
#include "shared/drafts.h"

namespace task_console {

using Id = long long;

// The task as the drafts, save points, export and import see it.
const drafts::Kind& task_kind();

void draw_page();

// The task last selected in the browser (the session's `idtask`), 0 for none.
Id selected_task();
void select_task(Id id);

// The task as the page hands it to the code editor: what the browser's draft mark shows, and
// the drafts where there are any.
struct Task {
  Id id = 0;
  std::string title;
  std::string name;
  bool pending = false;  // a draft of the code is pending
  Id editor = 0;         // who saved it
  py::Object parameters = py::none();
  py::Object command = py::none();  // stored code text
};
std::optional<Task> read_task(const db::Db& db, Id id);
// "<font color=red><b>name</b></font>" while the session user holds the draft, orange while
// another user does, the name alone without a draft; the texts are escaped.
std::string marked_name(const Task& task, Id me);

// The browser's selection handler: brwDynType_Selection(*args, **kwargs), bound to the page's
// browser and the containers of the "Scheduler" and "Permissões de acesso API" tabs.
void on_select(py::Object crud, py::Object schedules_tab, py::Object grants_tab, py::VarArgs args,
               py::VarKwargs kwargs);
// The schedules of the selected task: a fragment of its own.
void schedules_area(py::Object crud);
void api_grants(const db::Db& db, Id task);

// The upload field's change handler.
void import_upload(py::Object crud);
// Dialog bodies.
void edit_dialog(py::Object crud, py::Object task);
void savepoints_dialog(py::Object crud);

// The record models of the two forms, declared when the module loads.
py::Object task_model();
py::Object schedule_model();

}  // namespace task_console
