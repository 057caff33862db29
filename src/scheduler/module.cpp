// utils.library.jobscheduler: the background scheduler that runs the scheduled tasks. Importing
// the module makes the scheduler and starts it, unless .streamlit/.notask says not to and the
// command line does not insist (runscheduleanyway).
#include "python/module.h"
#include "python/values.h"
#include "scheduler/scheduler.h"

namespace {

void scheduler_start() { scheduler::start(); }
void scheduler_shutdown(bool wait) { scheduler::shutdown(wait); }
void scheduler_restart() { scheduler::restart(); }
void load_schedules() { scheduler::load_schedules(); }

// The path is relative, so the answer depends on the directory the process runs in.
bool marker_exists() {
  py::Object path = py::call(py::attribute("pathlib", "Path"), {".streamlit", ".notask"});
  return py::truth(py::call_method(path, "exists"));
}

// Needs an argument that is exactly this word. scheduler::start() looks for it too, so it
// overrides both the marker file and the sys_scheduler_start setting.
bool asked_on_command_line() {
  return py::truth(py::call_method(py::attribute("sys", "argv"), "__contains__", {"runscheduleanyway"}));
}

}  // namespace

QORVA_MODULE(jobscheduler) {
  module.imports({{"utils.library.param", "get_Param"},
                  {"apscheduler.schedulers.background", "BackgroundScheduler"},
                  {"utils.library.tasks", "run_qorva_task_schedule"},
                  {"utils.library.tasks", "run_scheduled"},
                  {"utils.library.db", "Db"},
                  {"utils.library.syslog", "savelog"},
                  {"utils.library.resources", "get_scheduler_started"}});
  // The scheduler code looks up this name and the two locks in the module each time, so all three
  // must be set before the start at the end.
  module.set("scheduler", scheduler::make_scheduler());
  module.set("nome_da_maquina", py::call(py::attribute("socket", "gethostname")));
  // Reentrant because a restart holds it while it calls shutdown and start, which take it again; a
  // plain lock would block there forever.
  module.set("_control_lock", py::call(py::attribute("threading", "RLock")));
  // Taken inside the control lock by start and shutdown, and alone by the reload job. Taking them
  // in the opposite order could deadlock.
  module.set("_jobs_lock", py::call(py::attribute("threading", "Lock")));

  // The reload job fetches its target from the module by this name, so renaming it breaks the job
  // list.
  module.offer("load_schedules", &load_schedules,
               "Rebuilds the job list from the active schedules of the active tasks.");
  module.offer(
      "scheduler_start", &scheduler_start,
      "Starts the scheduler once per process, when sys_scheduler_start (or the command line) allows.");
  module.offer("scheduler_shutdown", &scheduler_shutdown,
               "Stops a running scheduler; with wait, once the jobs that are running are over.",
               py::arg("wait", true));
  module.offer("scheduler_restart", &scheduler_restart,
               "Stops the scheduler, replaces it with a new one and starts that one.");

  // Even when this calls start, the process flag or the setting can still keep the scheduler from
  // starting.
  if (!marker_exists() || asked_on_command_line()) scheduler::start();
}
