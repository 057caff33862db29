// utils.pyx._task_console: the task administration page.
#include "python/module.h"
#include "platform/ui.h"
#include "python/control.h"
#include "shared/browser.h"
#include "shared/stored_code.h"
#include "task_console/task_console.h"

namespace {

void _init_task_console() { task_console::draw_page(); }

py::Object tasks_model() {
  using browser::Kind;
  return browser::record_model("Tasks", {{"title", Kind::text},
                                         {"name", Kind::text},
                                         {"parameters", Kind::text},
                                         {"active", Kind::boolean, false},
                                         {"api", Kind::boolean, false},
                                         {"publicid", Kind::text}});
}

py::Object schedules_model() {
  using browser::Kind;
  return browser::record_model("Tasks_Schedule", {{"tasks_id", Kind::integer},
                                                  {"description", Kind::text},
                                                  {"parametersvalues", Kind::text},
                                                  {"active", Kind::boolean, false},
                                                  {"start_date", Kind::datetime},
                                                  {"end_date", Kind::datetime},
                                                  {"year", Kind::text},
                                                  {"month", Kind::text},
                                                  {"day", Kind::text},
                                                  {"day_of_week", Kind::text},
                                                  {"hour", Kind::text},
                                                  {"minute", Kind::text},
                                                  {"second", Kind::text}});
}

}  // namespace

QORVA_MODULE(_task_console) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"utils.library.db", "Db"},
                  {"utils.library.crud", "Crud"},
                  {"utils.library.tasks", "run_qorva_task_schedule"},
                  {"pages.menu", "menu"}});
  // Importing the scheduler starts it (when its settings say so). The page does not depend on
  // it: Restart Scheduler looks it up again and shows why it cannot be had.
  py::guard(
      [&] {
        module.set("scheduler_restart", py::attribute("utils.library.jobscheduler", "scheduler_restart"));
      },
      [](const py::Failure&) {});
  // The language-model chat, as the widget editor offers it, or from its own module.
  py::Object chat = py::none();
  py::guard([&] { chat = py::attribute("utils.pyx._widget_studio", "ollama_integration"); },
            [&](const py::Failure&) { chat = py::attribute("utils.library.chat", "ollama_integration"); });
  module.set("ollama_integration", chat);
  module.set("Tasks", tasks_model());
  module.set("Tasks_Schedule", schedules_model());

  module.offer("_init_task_console", &_init_task_console, "Draws the task administration page.");
  stored_code::offer(module);
}
