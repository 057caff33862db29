// The page frame: the task browser with its search, the side bar, and what the selected task
// offers in the browser's button row.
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
#include "shared/stored_code.h"
#include "task_console/blocked_windows.h"
#include "task_console/task_console.h"

namespace task_console {
namespace {

// Below this the grid shows no row: the component's own height is used instead.
constexpr long long kSmallestGrid = 150;

std::vector<browser::Column> task_columns(Id me) {
  // "Proc Name": the name, marked while a draft of the code is pending.
  return {{"title", "Title"},
          {drafts::marked_name_column("tmpcommand is not null", "users_editing_id = " + std::to_string(me),
                                      "name"),
           "Proc Name"},
          {"active", "Active"},
          {"api", "Api"},
          {drafts::current("parameters"), "Paramns"},
          {"to_char(date_last_edit,'DD/MM/YY HH24:MI:SS')", "Last Edit"},
          {"(select fullname from users where id = users_editing_id)", "User Last Edit"},
          {"publicid", "Public ID"},
          {"id", "id"}};
}

// The ids of the tasks whose code (the draft where there is one) holds `text`, as typed.
std::vector<Id> tasks_with_code(const db::Db& db, const std::string& text) {
  py::Rows rows = db.rows("select id, " + drafts::current("command") + " as code from tasks order by id");
  std::vector<Id> found;
  for (size_t r = 0; r < rows.size(); ++r) {
    py::Object code = stored_code::decryptcode(py::Value(rows.at(r, "code")).object);
    if (py::is_missing(code)) continue;
    if (py::text(code).find(text) != std::string::npos)
      if (auto id = py::as_int(rows.at(r, "id"))) found.push_back(*id);
  }
  return found;
}

std::string id_list(const std::vector<Id>& ids) {
  std::string list;
  for (Id id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  return list.empty() ? "0" : list;
}

void restart_scheduler() {
  // Looked up when pressed: a scheduler that failed to load gets its error here, and the page
  // that repairs its rows still opens.
  bool done =
      py::guard([] { py::call(py::attribute("utils.library.jobscheduler", "scheduler_restart")); },
                [](const py::Failure& f) { ui::error("O scheduler não pôde ser reiniciado: " + f.message); });
  if (done) ui::toast("Comando enviado");
}

py::Dict as_record(const Task& task) {
  py::Dict record;
  record["id"] = py::integer(task.id);
  record["title"] = py::str(task.title);
  record["name"] = py::str(task.name);
  record["pending"] = py::Value(task.pending).object;
  record["editor"] = py::integer(task.editor);
  record["parameters"] = task.parameters;
  record["command"] = task.command;
  return record;
}

// The selected row's save point, and its export file for those who may export it.
void row_actions(browser::Browser& tasks, const session::User& me, py::Handle save_place,
                 py::Handle download_place) {
  std::optional<py::Dict> row = tasks.selected_row();
  if (!row) return;
  Id id = py::as_int((*row)["id"]).value_or(0);
  if (id <= 0) return;
  if (code_console::save_point_pressed(save_place)) {
    select_task(id);
    drafts::commit(task_kind(), id, me.id);
    tasks.drop_cache();
    ui::rerun();
  }
  const std::string publicid = py::text_or_empty((*row)["Public ID"]);
  if (publicid.empty() || !code_console::may_export(me)) return;
  py::Rows named = tasks.db().rows("select name from tasks where id = :id", {{"id", id}});
  if (named.empty()) return;
  code_console::download_button(download_place, tasks.db(), task_kind(), id,
                                "qorva_task_" + named.text_at(0, "name") + "_" + publicid + ".json",
                                "download_task");
}

}  // namespace

const drafts::Kind& task_kind() {
  static const drafts::Kind kind{
      .table = "tasks",
      .drafted = {"command", "parameters"},
      .savepoint_owner = "tasks_id",
      .required_key = "command",
      .not_this_kind = "Json não parece ser de uma task",
      .ignored_keys = {"id"},
  };
  return kind;
}

Id selected_task() { return py::as_int(session::get("idtask", 0)).value_or(0); }

void select_task(Id id) { session::set("idtask", id); }

std::optional<Task> read_task(const db::Db& db, Id id) {
  py::Rows rows = db.rows("select id, title, name, tmpcommand is not null as pending, users_editing_id, " +
                              drafts::current("parameters") + " as parameters, " +
                              drafts::current("command") + " as command from tasks where id = :id",
                          {{"id", id}});
  if (rows.empty()) return std::nullopt;
  return Task{id,
              rows.text_at(0, "title"),
              rows.text_at(0, "name"),
              py::truth(rows.at(0, "pending")),
              py::as_int(rows.at(0, "users_editing_id")).value_or(0),
              py::Value(rows.at(0, "parameters")).object,
              py::Value(rows.at(0, "command")).object};
}

std::string marked_name(const Task& task, Id me) {
  return drafts::marked_name(task.name, task.pending, task.editor == me);
}

void draw_page() {
  session::User me = page_frame::open_page("Tasks");
  browser::Browser tasks("tasks");

  ui::in(ui::sidebar(), [&] {
    if (ui::button(":material/refresh: Restart Scheduler", {{"width", "stretch"}})) restart_scheduler();
  });

  ui::header("Cadastro de tarefas");
  ui::write("Define lista tarefas ou procedimentos para execução programada ou via API.");
  py::Object tabs = ui::tabs(py::Value{"Principal", "Scheduler", "Permissões de acesso API"});

  ui::in(py::item(tabs, 0), [&] {
    std::string search = py::text_or_empty(ui::text_input("Search in code"));
    if (!search.empty()) tasks.where(" where id in (" + id_list(tasks_with_code(tasks.db(), search)) + ")");
    tasks.columns(task_columns(me.id));
    long long height = page_frame::grid_height(me.id) - 250;
    if (height >= kSmallestGrid) tasks.height(height);
    tasks.on_select(py::callable("_init_task_console.brwDynType_Selection", &on_select, tasks.python(),
                                 py::item(tabs, 1), py::item(tabs, 2)));
    tasks.form(browser::new_record(task_model()));
    tasks.show(true);

    py::Object edit_place = tasks.next_button_column();
    py::Object save_place = tasks.next_button_column();
    py::Object download_place = tasks.next_button_column();
    row_actions(tasks, me, save_place, download_place);

    ui::in(ui::sidebar(), [&] {
      ui::file_uploader(
          "Faça a importação de tarefas.",
          {{"key", "ImportarJson"},
           {"type", "json"},
           {"on_change", py::callable("_init_task_console.importarJson", &import_upload, tasks.python())}});
    });

    if (Id id = selected_task(); id > 0) {
      if (std::optional<Task> task = read_task(tasks.db(), id))
        code_console::dialogs(
            py::callable("_init_task_console.openSavePoints", &savepoints_dialog, tasks.python()),
            py::callable("_init_task_console.proc_command_task", &edit_dialog, tasks.python(),
                         as_record(*task)),
            "Task", edit_place, {"parameters_" + std::to_string(id), "comandotask_" + std::to_string(id)});
    }
    py::call(py::attribute("pages.menu", "hotkey"));
  });

  blocked_windows::draw_section();
}

}  // namespace task_console
