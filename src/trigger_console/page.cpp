// The page frame: the connection and table filters, the trigger browser, and what the selected
// trigger offers in the browser's button row and the side bar.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/code_console.h"
#include "shared/page_frame.h"
#include "shared/transfer.h"
#include "trigger_console/trigger_console.h"

namespace trigger_console {
namespace {

// Below this the grid shows no row: the component's own height is used instead.
constexpr long long kSmallestGrid = 150;
constexpr const char* kCurrentKey = "idtrigger";
constexpr const char* kImportErrorKey = "_trigger_import_error";

std::vector<browser::Column> trigger_columns(Id me) {
  // "Name": the name, marked while a draft is pending.
  return {{"connectionname", "Conn"},
          {"tablename", "Table"},
          {drafts::marked_name_column("tmptriggercode is not null",
                                      "users_editing_id = " + std::to_string(me), "triggername"),
           "Name"},
          {"before_insert", "BI"},
          {"before_update", "BU"},
          {"before_delete", "BD"},
          {"after_insert", "AI"},
          {"after_update", "AU"},
          {"after_delete", "AD"},
          {"to_char(date_last_edit,'DD/MM/YY HH24:MI:SS')", "Last Edit"},
          {"(select fullname from users where id = users_editing_id)", "User Last Edit"},
          {"publicid", "Public ID"},
          {"active", "Active"},
          {"id", "id"}};
}

struct Filter {
  std::optional<std::string> connection;
  std::optional<std::string> table;
};

Filter filters() {
  Filter chosen;
  py::Object places = ui::columns(3);
  ui::in(py::item(places, 0), [&] {
    py::Object connection =
        ui::selectbox("Connection", code_console::connection_names(), {{"index", nullptr}});
    if (!py::is_missing(connection)) chosen.connection = py::text(connection);
  });
  if (!chosen.connection) return chosen;
  ui::in(py::item(places, 1), [&] {
    std::vector<std::string> tables;
    py::guard(
        [&] {
          for (py::Handle name : py::call(py::attribute("utils.library.util", "getTableMetadata"),
                                          {*chosen.connection, nullptr}))
            tables.push_back(py::text(name));
        },
        [&](const py::Failure& f) {
          ui::error("As tabelas de " + *chosen.connection + " não puderam ser lidas: " + f.message);
        });
    py::Object table = ui::selectbox("Table", tables, {{"index", nullptr}});
    if (!py::is_missing(table)) chosen.table = py::text(table);
  });
  return chosen;
}

// The selected row's save point, and its export file for those who may export it.
void row_actions(browser::Browser& triggers, const session::User& me, Id id, const py::Dict& row,
                 py::Handle save_place, py::Handle download_place) {
  if (code_console::save_point_pressed(save_place)) {
    set_current_trigger(id);
    drafts::commit(trigger_kind(), id, me.id);
    triggers_changed();
    triggers.drop_cache();
    ui::rerun();
  }
  const std::string publicid = py::text_or_empty(row["Public ID"]);
  if (publicid.empty() || !code_console::may_export(me)) return;
  py::Rows named = triggers.db().rows("select triggername from triggers where id = :id", {{"id", id}});
  if (named.empty()) return;
  code_console::download_button(
      download_place, triggers.db(), trigger_kind(), id,
      "qorva_triggers_" + named.text_at(0, "triggername") + "_" + publicid + ".json", "download_trigger");
}

}  // namespace

const drafts::Kind& trigger_kind() {
  static const drafts::Kind kind{
      .table = "triggers",
      .drafted = {"triggercode"},
      .savepoint_owner = "trigger_id",
      .required_key = "triggercode",
      .not_this_kind = "Json não parece ser de uma trigger",
      .ignored_keys = {"id", "users_editing_id"},
      .unknown_key_is_other_kind = true,
  };
  return kind;
}

Id current_trigger() { return py::as_int(session::get(kCurrentKey, 0)).value_or(0); }

void set_current_trigger(Id id) { session::set(kCurrentKey, id); }

void triggers_changed() { py::call(py::attribute("utils.library.triggers", "forget")); }

std::optional<Trigger> read_trigger(const db::Db& db, Id id) {
  py::Rows rows =
      db.rows("select id, tablename, triggername, tmptriggercode is not null as pending, users_editing_id, " +
                  drafts::current("triggercode") + " as triggercode from triggers where id = :id",
              {{"id", id}});
  if (rows.empty()) return std::nullopt;
  return Trigger{id,
                 rows.text_at(0, "tablename"),
                 rows.text_at(0, "triggername"),
                 py::truth(rows.at(0, "pending")),
                 py::as_int(rows.at(0, "users_editing_id")).value_or(0),
                 py::Value(rows.at(0, "triggercode")).object};
}

py::Dict as_record(const Trigger& trigger) {
  py::Dict record;
  record["id"] = py::integer(trigger.id);
  record["table"] = py::str(trigger.table);
  record["name"] = py::str(trigger.name);
  record["pending"] = py::Value(trigger.pending).object;
  record["editor"] = py::integer(trigger.editor);
  record["triggercode"] = trigger.code;
  return record;
}

Trigger from_record(py::Handle record) {
  return Trigger{py::as_int(py::item(record, "id")).value_or(0),
                 py::text(py::item(record, "table")),
                 py::text(py::item(record, "name")),
                 py::truth(py::item(record, "pending")),
                 py::as_int(py::item(record, "editor")).value_or(0),
                 py::item(record, "triggercode")};
}

std::string marked_name(const Trigger& trigger, Id me) {
  return drafts::marked_name(trigger.name, trigger.pending, trigger.editor == me);
}

void draw_page() {
  session::User me = page_frame::open_page("Triggers");
  ui::header("Triggers");
  ui::write("Defina as triggers para as tabelas");
  // A failed import's error stays while its file is in the upload field.
  if (py::is_missing(session::get("ImportarJson"))) session::erase(kImportErrorKey);
  if (session::has(kImportErrorKey)) ui::error(py::text(session::get(kImportErrorKey)));

  const Filter chosen = filters();
  browser::Browser triggers("triggers");
  triggers.columns(trigger_columns(me.id));
  db::Binds where;
  if (chosen.connection) where.dict["connectionname"] = py::str(*chosen.connection);
  if (chosen.table) where.dict["tablename"] = py::str(*chosen.table);
  triggers.where(where);
  long long height = page_frame::grid_height(me.id) - 100;
  if (height >= kSmallestGrid) triggers.height(height);
  triggers.order({{"connectionname", "asc"}, {"tablename", "asc"}, {"triggername", "asc"}});
  triggers.on_select(
      py::callable("_init_triggers_companies.brwDynType_Selection", &on_select, triggers.python()));
  db::Binds start;
  start.dict["connectionname"] = chosen.connection ? py::str(*chosen.connection) : py::none();
  start.dict["tablename"] = chosen.table ? py::str(*chosen.table) : py::none();
  triggers.form(browser::new_record(trigger_model(), start));
  triggers.show(true);

  std::optional<py::Dict> row = triggers.selected_row();
  if (!row) return;
  const Id id = py::as_int((*row)["id"]).value_or(0);
  if (id <= 0) return;
  py::Object edit_place = triggers.next_button_column();
  py::Object save_place = triggers.next_button_column();
  py::Object download_place = triggers.next_button_column();
  row_actions(triggers, me, id, *row, save_place, download_place);

  ui::in(ui::sidebar(), [&] {
    ui::file_uploader("Faça a importação de triggers.",
                      {{"key", "ImportarJson"},
                       {"type", "json"},
                       {"help", "Importe arquivo de triggers"},
                       {"accept_multiple_files", false},
                       {"on_change", py::callable("_init_triggers_companies.importarJson", &import_upload,
                                                  triggers.python())}});
  });

  const Id current = current_trigger();
  if (current <= 0) return;
  std::optional<Trigger> trigger = read_trigger(triggers.db(), current);
  if (!trigger) return;
  code_console::dialogs(
      py::callable("_init_triggers_companies.openSavePoints", &savepoints_dialog, triggers.python()),
      py::callable("_init_triggers_companies.proc_command_trg", &edit_dialog, triggers.python(),
                   as_record(*trigger)),
      "Trigger", edit_place, {"triggercode_" + std::to_string(current)}, "\":material/draw:\"");
  py::call(py::attribute("pages.menu", "hotkey"));
}

void on_select(py::Object crud, py::VarArgs args, py::VarKwargs kwargs) {
  if (py::length(args) == 0) return;
  std::optional<Id> id = browser::Browser(crud).selected_id();
  if (id && *id > 0) set_current_trigger(*id);
}

void import_upload(py::Object crud) {
  session::erase(kImportErrorKey);
  py::Object upload = session::get("ImportarJson");
  if (py::is_missing(upload)) return;
  transfer::Result result = transfer::import_file(trigger_kind(), py::call_method(upload, "getvalue"));
  if (result.imported > 0) {
    triggers_changed();
    browser::Browser(crud).drop_cache();
  }
  // The page draws as usual after the callback, with the error above the browser.
  if (!result.error.empty()) session::set(kImportErrorKey, result.error);
}

py::Object trigger_model() { return py::attribute("utils.pyx._trigger_console", "Triggers"); }

}  // namespace trigger_console
