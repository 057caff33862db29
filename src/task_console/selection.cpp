// What the selected task shows in the "Scheduler" and "Permissões de acesso API" tabs: its
// schedules with a test run, and the users and groups that may run it through the API.
#include <string>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/embedded.h"
#include "shared/grants.h"
#include "task_console/task_console.h"

namespace task_console {
namespace {

std::vector<browser::Column> schedule_columns() {
  return {{"description", "Description"},
          {"active", "Active"},
          {"parametersvalues", "Paramns"},
          {"start_date", "Start"},
          {"end_date", "End"},
          {"year", "Year"},
          {"month", "Month"},
          {"day", "Day"},
          {"day_of_week", "Days of week"},
          {"hour", "Hour"},
          {"minute", "Min"},
          {"second", "Sec"},
          {"id", "id"}};
}

// The session's run_test_mode is set for the run only, and put back as it was (absent when it
// was absent), also when the run fails: dashboards and reports read it afterwards.
py::Object test_run(Id schedule) {
  const bool had = session::has("run_test_mode");
  py::Object before = session::get("run_test_mode", nullptr);
  auto restore = [&] {
    if (had)
      session::set("run_test_mode", before);
    else
      session::erase("run_test_mode");
  };
  session::set("run_test_mode", true);
  py::Object result = py::none();
  try {
    result = py::call(py::attribute("utils.library.tasks", "run_qorva_task_schedule"), {schedule});
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}

std::string help_text() {
  std::string text(qorva::embedded::file("cron_help.txt"));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

py::Object task_model() { return py::attribute("utils.pyx._task_console", "Tasks"); }
py::Object schedule_model() { return py::attribute("utils.pyx._task_console", "Tasks_Schedule"); }

void on_select(py::Object crud, py::Object schedules_tab, py::Object grants_tab, py::VarArgs args,
               py::VarKwargs kwargs) {
  if (py::length(args) == 0) return;
  browser::Browser tasks(crud);
  std::optional<Id> id = tasks.selected_id();
  if (!id || *id <= 0) return;
  select_task(*id);
  py::Object area =
      ui::fragment(py::callable("_init_task_console.proc_task_schedule", &schedules_area, crud));
  ui::in(schedules_tab, [&] { py::call(area); });
  ui::in(grants_tab, [&] { api_grants(tasks.db(), *id); });
}

void schedules_area(py::Object crud) {
  browser::Browser tasks(crud);
  const Id task = selected_task();
  browser::Browser schedules("tasks_schedule");
  schedules.share_connection(tasks);
  schedules.columns(schedule_columns());
  schedules.where({{"tasks_id", task}});
  schedules.form(browser::new_record(schedule_model(), {{"tasks_id", task}}));
  schedules.show(true);

  schedules.next_button_column();  // one place left free before the test run
  py::Object run_place = schedules.next_button_column();
  bool run =
      ui::button_in(run_place, ":material/play_arrow:", {{"key", "btn_run_schedule"}, {"width", "stretch"}});
  if (run) {
    std::vector<Id> chosen = schedules.selected_ids();
    if (!chosen.empty()) ui::code(py::text(test_run(chosen.front())));
  }
  ui::code(help_text(), nullptr);
}

void api_grants(const db::Db& db, Id task) {
  const grants::ObjectGrants held{"tasks_security", "tasks_id", task};
  const std::string id = std::to_string(task);
  grants::edit_groups(db, held, grants::groups(db),
                      {"Grupos de usuários", "multi_usersgroups" + id, "btn_SalvarGruposUsuarios"});
  grants::edit_users(db, held, grants::users(db), {"Usuários", "multi_users" + id, "btn_SalvarUsuarios"});
}

}  // namespace task_console
