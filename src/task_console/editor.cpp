// The "Task" dialog: the task's parameters and code, saved as its draft; the live code changes
// only at a save point.
#include <algorithm>
#include <string>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/code_console.h"
#include "shared/code_editor.h"
#include "shared/html_escape.h"
#include "shared/page_frame.h"
#include "shared/stored_code.h"
#include "task_console/task_console.h"

namespace task_console {
namespace {

// A grid height setting of a few pixels still leaves an editor one can type in.
constexpr long long kSmallestEditor = 100;
constexpr long long kSmallestContainer = 150;

// An id or editor that is not an integer becomes 0. Parameters and command stay Python objects, so
// a null is still recognisable later.
Task task_of(py::Handle record) {
  return Task{py::as_int(py::item(record, "id")).value_or(0),
              py::text(py::item(record, "title")),
              py::text(py::item(record, "name")),
              py::truth(py::item(record, "pending")),
              py::as_int(py::item(record, "editor")).value_or(0),
              py::item(record, "parameters"),
              py::item(record, "command")};
}

bool pressed(py::Handle column, const char* label) {
  return ui::button_in(column, label, {{"width", "stretch"}});
}

// The chat gets the module's names and the dialog's own; never the code key.
py::Dict chat_names(const Task& task, const std::string& parameters, const std::string& code) {
  // The names go into a copy of the module's dictionary, so the dialog's additions never end up in
  // the module itself. They replace module names that are spelled the same.
  py::Dict names =
      py::as_dict(py::call_method(py::get(py::import("utils.pyx._task_console"), "__dict__"), "copy"));
  names["nome"] = py::str(task.name);
  names["_parameters"] = py::str(parameters);
  names["comandotask"] = py::str(code);
  names["comando"] = task.command;
  return names;
}

}  // namespace

// Fields are drawn before the buttons because a press saves the values read in that same run.
// Widget keys carry the task's id, which keeps the state of one task's fields apart from
// another's.
void edit_dialog(py::Object crud, py::Object record) {
  const Task task = task_of(record);
  const Id me = session::user() ? session::user()->id : 0;
  const std::string id = std::to_string(task.id);
  browser::Browser tasks(crud);

  ui::html_markdown("**" + html::escape(task.title) + " - " + marked_name(task, me) + "**");
  py::Object typed = ui::text_input(
      "Parameters",
      {{"value", py::is_missing(task.parameters) ? py::str("") : py::str(py::text(task.parameters))},
       {"key", "parameters_" + id}});
  std::string parameters = py::is_missing(typed) ? std::string() : py::text(typed);
  py::Object plain = stored_code::decryptcode(task.command);

  const long long height = page_frame::grid_height(me);
  std::string code;
  // A grid height of 600 gives a container of 520 and an editor of 400. With 200 the differences
  // are 120 and 0, so the minimums of 150 and 100 apply.
  py::Object area = ui::container({{"height", std::max(height - 80, kSmallestContainer)}});
  ui::in(area, [&] {
    code = code_editor::edit(
        plain, "comandotask_" + id,
        {.language = "python", .height = std::max(height - 200, kSmallestEditor), .auto_update = true});
    py::Object buttons = ui::columns(py::Value{0.15, 0.15, 0.15, 0.55});
    bool save = ui::shortcut_button_in(py::item(buttons, 0), ":material/save: Save", code_console::record_key("salvar_task", task.id),
                                       {{"width", "stretch"}});
    bool save_and_close = pressed(py::item(buttons, 1), ":material/save: & :material/close: Save and close");
    bool close = pressed(py::item(buttons, 2), ":material/close: Close");
    // Both parts are written together, even if only one changed. This must come before the rerun
    // below, which ends the current run.
    if (save || save_and_close)
      drafts::write(tasks.db(), "tasks", task.id,
                    {{"command", code, drafts::Form::code}, {"parameters", parameters, drafts::Form::text}},
                    me);
    // A plain save leaves the dialog open. Closing without saving writes nothing, so text typed
    // since the last save is not kept in the draft.
    if (save_and_close || close) {
      tasks.drop_cache();
      ui::rerun();
    }
    // The chat receives the text as it stands in the editor, saved or not.
    py::call(py::get(py::import("utils.pyx._task_console"), "ollama_integration"), {"p_" + id, code},
             {{"exec_globals", chat_names(task, parameters, code)}});
  });
}

}  // namespace task_console
