// The save point viewer of the selected task, and the import of task files.
#include <string>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/code_editor.h"
#include "shared/stored_code.h"
#include "shared/transfer.h"
#include "task_console/task_console.h"

namespace task_console {
namespace {

std::string shown(py::Handle value) { return py::is_missing(value) ? std::string("null") : py::text(value); }

// Each task of the snapshot (one for a task's save point): its parameters and its code. It only
// shows: nothing typed here is kept.
void show_snapshot(const drafts::SavePoint& point) {
  const std::string id = std::to_string(point.id);
  for (py::Handle task : point.snapshot) {
    ui::text_input("Params",
                   {{"value", shown(py::item(task, "parameters"))}, {"key", "parametresktask_" + id}});
    code_editor::edit(stored_code::decryptcode(py::item(task, "command")), "taslcpde_" + id);
  }
}

}  // namespace

void savepoints_dialog(py::Object crud) {
  drafts::savepoint_dialog(browser::Browser(crud).db(), task_kind(), selected_task(), "de uma tarefa",
                           show_snapshot);
}

void import_upload(py::Object crud) {
  py::Object upload = session::get("ImportarJson");
  if (py::is_missing(upload)) return;
  transfer::Result result = transfer::import_file(task_kind(), py::call_method(upload, "getvalue"));
  if (result.imported > 0) browser::Browser(crud).drop_cache();
  if (result.error.empty()) return;
  ui::error(result.error);
  ui::stop();
}

}  // namespace task_console
