/*
 * Draws the controls that pages for stored code share: save point and download buttons, and two
 * dialogs with the buttons that open them. Each dialog body passes through ui::dialog and then
 * ui::fragment, and the result is called only in a run where its button was pressed or, for the
 * editor, where an earlier page is being resumed. The file also reads the connection names,
 * turning a failure into a warning.
 */
#include "shared/code_console.h"

#include "platform/ui.h"
#include "python/callable.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/transfer.h"

namespace code_console {

bool save_point_pressed(py::Handle place, const char* key) {
  return ui::button_in(place,
                       ":material/save:", {{"key", key}, {"help", "Save point"}, {"width", "stretch"}});
}

void download_button(py::Handle place, const db::Db& db, const drafts::Kind& kind, Id id,
                     const std::string& file_name, const char* key) {
  // The download widget takes its content when it is drawn, so the export is built on each run
  // that shows the button, not on the click.
  std::string file = transfer::export_line(db, kind, id);
  ui::in(place, [&] {
    ui::download_button(":material/download:", file,
                        {{"file_name", file_name},
                         {"mime", "application/json"},
                         {"help", "Download"},
                         {"key", key},
                         {"width", "stretch"}});
  });
}

bool may_export(const session::User& me) { return me.type == "developer" || me.type == "superadmin"; }

namespace {

// The editor dialog's body under the place where a save the system database could not take
// says so (the message shows inside the dialog, over the text that stays in its editors).
void editor_dialog(py::Object editor) {
  // The message place must be created before the editor runs, since Streamlit lays elements out in
  // call order and the message belongs above the text.
  py::call(py::attribute("utils.library.access_gate", "message_place"));
  py::call(editor);
}

}  // namespace

void dialogs(py::Object history, py::Object editor, std::string_view title, py::Handle edit_place,
             const std::vector<std::string>& record_keys, const char* edit_label) {
  history = ui::fragment(ui::dialog("Savepoints", history, {{"width", "large"}}));
  // The press is carried out of the sidebar block by reference, so the dialog is called after that
  // block has ended and not inside it.
  bool show_history = false;
  ui::in(ui::sidebar(), [&] { show_history = ui::button(":material/timeline:", {{"width", "stretch"}}); });
  if (show_history) py::call(history);

  // The body is bound to the plain editor before the variable is reassigned to the finished
  // dialog. It is kept by name because ui::reopens below takes the body, not the dialog.
  py::Object body = py::callable("code_console.editor_dialog", &editor_dialog, editor);
  editor = ui::fragment(ui::dialog(title, body, {{"width", "large"}, {"dismissible", false}}));
  // A press settles the condition at once; ui::reopens is asked only when there was none. Either
  // way the dialog is called once.
  if (ui::button_in(edit_place, edit_label, {{"key", "btn_edit"}, {"help", "Edit Code"}, {"width", "stretch"}}) ||
      ui::reopens(body, record_keys))
    py::call(editor);
}

std::vector<std::string> connection_names() {
  std::vector<std::string> names;
  // The assignment happens only if the read succeeds, so after a failure names is still empty and
  // the caller gets an empty list with the warning shown.
  py::guard([&] { names = db::connection_names(); },
            [&](const py::Failure& f) {
              ui::warning("As conexões configuradas não puderam ser lidas: " + f.message);
            });
  return names;
}

}  // namespace code_console
