// The "Trigger" dialog: the trigger's code (its draft where there is one), saved as its draft;
// the committed code changes only at a save point.
#include <algorithm>
#include <string>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/code_console.h"
#include "shared/code_editor.h"
#include "shared/page_frame.h"
#include "shared/stored_code.h"
#include "trigger_console/trigger_console.h"

namespace trigger_console {
namespace {

// A grid height setting of a few pixels still leaves an editor one can type in: no lower than
// the editor of the default setting (300 - 210).
constexpr long long kSmallestEditor = 90;
constexpr long long kSmallestContainer = 150;

constexpr const char* kNamesHelp =
    "parameters values: conn, "
    "action=[INSERT,UPDATE,DELETE],event=[BEFORE,AFTER],pdatabase,table,new={},old={},"
    "params={}";

bool pressed(py::Handle column, const char* label, bool disabled) {
  return ui::button_in(column, label, {{"width", "stretch"}, {"disabled", disabled}});
}

}  // namespace

void edit_dialog(py::Object crud, py::Object record) {
  const Trigger trigger = from_record(record);
  const Id me = session::user() ? session::user()->id : 0;
  browser::Browser triggers(crud);

  ui::subheader("Table: " + trigger.table);
  ui::html_markdown("Name : " + marked_name(trigger, me));
  py::Object plain = stored_code::decryptcode(trigger.code);
  // Code that does not decipher here (another installation's key) is not overwritten by a save.
  const bool unreadable = !py::is_missing(trigger.code) && plain.is_none();

  const long long height = page_frame::grid_height(me);
  ui::in(ui::container({{"height", std::max(height - 80, kSmallestContainer)}}), [&] {
    ui::code(kNamesHelp, nullptr);
    std::string code = code_editor::edit(plain, "triggercode_" + std::to_string(trigger.id),
                                         {.language = "python",
                                          .height = std::max(height - 210, kSmallestEditor),
                                          .auto_update = true,
                                          .font_size = 16});
    py::Object buttons = ui::columns(py::Value{0.15, 0.15, 0.15, 0.55});
    bool save = ui::shortcut_button_in(py::item(buttons, 0), ":material/save: Save", code_console::record_key("salvar_trigger", trigger.id),
                                       {{"width", "stretch"}, {"disabled", unreadable}});
    bool save_and_close =
        pressed(py::item(buttons, 1), ":material/save: & :material/close: Save and close", unreadable);
    bool close = pressed(py::item(buttons, 2), ":material/close: Close", false);
    if (save || save_and_close)
      drafts::write(triggers.db(), "triggers", trigger.id, {{"triggercode", code, drafts::Form::code}}, me);
    if (save_and_close || close) {
      triggers.drop_cache();
      ui::rerun();
    }
  });
}

}  // namespace trigger_console
