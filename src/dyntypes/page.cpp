// The page: the types browser in "Principal", and for the selected type its fields below it
// and its API grants in "Permissões de acesso API".
#include <optional>
#include <string>

#include "dyntypes/dyntypes.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/grants.h"
#include "shared/page_frame.h"

namespace dyntypes {
namespace {

void ignore_selection(py::VarArgs, py::VarKwargs) {}

bool pressed(py::Handle place, const char* label, const std::string& key) {
  return ui::button_in(place, label, {{"key", key}, {"width", "stretch"}});
}

// `reopened`: drawn again for a press on a page an earlier server drew, its inputs as sent.
void open_field_dialog(const char* mode, Id field, Id type, bool reopened) {
  session::set("new_record", true);
  session::set("new_record_reopened", reopened);
  py::Object dialog = ui::fragment(ui::dialog("Formulário", field_dialog_body(), {{"width", "large"}}));
  py::call(dialog, {mode, field, type});
}

// Opens the field form in `mode` when its button is pressed, or to take a press made in it on a
// page an earlier server drew.
void field_form_opener(py::Handle place, const char* label, const std::string& key, const char* mode,
                       std::optional<Id> field, Id type) {
  const bool press = pressed(place, label, key);
  if (!field) return;
  if (press)
    open_field_dialog(mode, *field, type, false);
  else if (field_form_reopens(mode, *field, type))
    open_field_dialog(mode, *field, type, true);
}

void draw_fields(Id type) {
  browser::Browser fields("dynamictypes_fields", "Campos da tabela");
  fields.columns({{"title", "Title"},
                  {"name", "Name"},
                  {"type", "Type"},
                  {"showinform", "Form"},
                  {"showinbrowser", "Brw"},
                  {"sequence", "Seq"},
                  {"id", "id"}});
  fields.where({{"dynamictypes_id", type}});
  fields.order({{"sequence", "asc"}});
  fields.on_select(py::callable("_init_dyntype_console.brwDynType_Fields_Selection", &ignore_selection));
  // All types share one cache of this table: read the selected type's fields every time.
  fields.show(true);

  py::Object add = fields.next_button_column();
  py::Object edit = fields.next_button_column();
  py::Object remove = fields.next_button_column();
  field_form_opener(add, ":material/add:", "btn_dyntype_field_add", "CREATION", Id{0}, type);
  // A field row chosen before the list changed (another type, a deletion) is no choice.
  std::optional<Id> chosen = fields.selected_id();
  field_form_opener(edit, ":material/edit:", "btn_dyntype_field_edit", "UPDATE", chosen, type);
  field_form_opener(remove, ":material/delete:", "btn_dyntype_field_delete", "DELETE", chosen, type);
}

// Grants are chosen by id and shown by name (the id added where names repeat); a save deletes
// only the grantees removed and inserts only those added, in one transaction, so the flags of
// those who stay are kept.
void draw_grants(const db::Db& db, Id type) {
  const grants::ObjectGrants held{"dynamictypes_security", "dynamictypes_id", type};
  const std::string id = std::to_string(type);
  grants::edit_groups(db, held, grants::groups(db),
                      {"Grupos de usuários", "multi_usersgroups" + id, "btn_SalvarGruposUsuarios"});
  grants::edit_users(db, held, grants::users(db), {"Usuários", "multi_users" + id, "btn_SalvarUsuarios"});
}

// brwDynType_Selection: reads the selection from the types browser, not from its argument.
void on_type_selected(py::Object crud, py::Object grants_tab, py::VarArgs args, py::VarKwargs) {
  if (py::length(args) == 0) return;
  browser::Browser types(crud);
  std::optional<Id> type = types.selected_id();
  if (!type) return;
  draw_fields(*type);
  ui::in(grants_tab, [&] { draw_grants(types.db(), *type); });
}

}  // namespace

void draw_page() {
  page_frame::open_page("Dynamic Types");
  ui::header("Tipos de dados");
  ui::write("Define tabelas e tipos de dados dinamicamente para carregar em seus dasbhoards.");

  browser::Browser types("dynamictypes", "Tabelas");
  types.columns({{"title", "Title"}, {"name", "Name"}, {"publicid", "Public ID"}, {"id", "id"}});
  types.where(db::Binds());
  types.form(browser::new_record(py::attribute("utils.pyx._dyntype_console", "DynamicTypes")));

  py::Object tabs = ui::tabs(py::Value{"Principal", "Permissões de acesso API"});
  types.on_select(py::callable("_init_dyntype_console.brwDynType_Selection", &on_type_selected,
                               types.python(), py::item(tabs, 1)));
  ui::in(py::item(tabs, 0), [&] { types.show(); });
}

}  // namespace dyntypes
