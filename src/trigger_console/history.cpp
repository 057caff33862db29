// The save point viewer of the current trigger: its save points, newest first, and the code the
// chosen one holds. It only shows: nothing typed into it is kept.
#include <string>

#include "python/classes.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/code_editor.h"
#include "shared/stored_code.h"
#include "trigger_console/trigger_console.h"

namespace trigger_console {
namespace {

void show_snapshot(const drafts::SavePoint& point) {
  const std::string id = std::to_string(point.id);
  long long n = 0;
  for (py::Handle trigger : point.snapshot) {
    const std::string key = "taslcpde_" + id + (n++ == 0 ? "" : "_" + std::to_string(n));
    code_editor::edit(stored_code::decryptcode(py::item(trigger, "triggercode")), key);
  }
}

}  // namespace

void savepoints_dialog(py::Object crud) {
  drafts::savepoint_dialog(browser::Browser(crud).db(), trigger_kind(), current_trigger(), "de uma trigger",
                           show_snapshot);
}

}  // namespace trigger_console
