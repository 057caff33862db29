#include "scheduler/scheduler.h"

#include "platform/db.h"
#include "platform/settings.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"

namespace scheduler {
namespace {

constexpr const char* kModule = "utils.library.jobscheduler";
// Marks a scheduler while it shuts down: a reload job that is still running leaves it alone.
constexpr const char* kClosed = "_qorva_closed";

// The order of the cron trigger's arguments, as the jobs are described in the log.
const char* const kTriggerFields[] = {"start_date", "end_date", "year",   "month",      "day",
                                      "hour",       "minute",   "second", "day_of_week"};

const char* const kScheduleQuery =
    "select tasks.name, tasks.id, tasks_schedule.id as sch_id, tasks_schedule.start_date, "
    "tasks_schedule.end_date, tasks_schedule.year, tasks_schedule.month, tasks_schedule.day, "
    "tasks_schedule.day_of_week, tasks_schedule.hour, tasks_schedule.minute, tasks_schedule.second, "
    "tasks_schedule.parametersvalues "
    "from tasks join tasks_schedule on tasks_schedule.tasks_id = tasks.id "
    "where tasks.active is true and tasks_schedule.active is true "
    "order by tasks_schedule.start_date, tasks.id, tasks_schedule.id";

py::Object self() { return py::import(kModule); }
py::Object current() { return py::get(self(), "scheduler"); }
py::Object lock(const char* name) { return py::get(self(), name); }

void say(std::string_view line) { py::call(py::attribute("builtins", "print"), {line}, {{"flush", true}}); }

void log(std::string_view message, py::Value data = nullptr, bool error = false) {
  py::call(py::attribute("utils.library.syslog", "savelog"), {"task"},
           {{"pType", error ? py::Value("error") : py::Value(nullptr)},
            {"pClass", py::get(self(), "__file__", nullptr)},
            {"pDef", "load_schelues"},
            {"pMessage", message},
            {"pData", std::move(data)}});
}

py::Object flags() { return py::call(py::attribute("utils.library.resources", "get_scheduler_started")); }

bool started(py::Handle flags) {
  return py::truth(py::call(py::attribute("operator", "ne"), {py::item(flags, "scheduler_started"), 0}));
}

bool enabled() {
  py::Object setting =
      py::call_method(py::str(py::text(settings::raw("sys_scheduler_start", "false"))), "lower");
  if (py::text(setting) == "true") return true;
  return py::truth(py::call_method(py::attribute("sys", "argv"), "__contains__", {"runscheduleanyway"}));
}

struct Row {
  Schedule schedule;
  py::Object task_name;  // as stored: the job hands it on
};

// Both reads happen before the job list is touched: a failing one leaves the jobs as they are.
std::vector<Row> read_schedules() {
  db::Db db;
  py::Object frame = db.frame(kScheduleQuery);
  py::call_method(db.python(), "__del__");
  py::Rows rows(frame);
  std::vector<Row> found;
  for (size_t r = 0; r < rows.size(); ++r) {
    py::Dict record = rows.record(r);
    Schedule schedule{py::as_int(rows.at(r, "id")).value_or(0), py::as_int(rows.at(r, "sch_id")).value_or(0),
                      rows.text_at(r, "name"), trigger_fields(record)};
    found.push_back({std::move(schedule), py::Value(rows.at(r, "name")).object});
  }
  return found;
}

void add_job(py::Handle scheduler, py::Handle target, const py::Dict& fields, py::Kwargs more = {}) {
  py::Dict kwargs;
  for (auto [key, value] : fields) kwargs[key] = value;
  for (const auto& [key, value] : more) kwargs[key] = value.object;
  py::call_with(py::get(scheduler, "add_job"), {target, "cron"}, kwargs);
}

}  // namespace

py::Dict trigger_fields(py::Handle record) {
  py::Dict fields;
  for (const char* name : kTriggerFields) {
    py::Object value = py::item(record, name);
    if (py::is_missing(value)) continue;
    if (auto text = py::as_text(value); text && text->empty()) continue;
    fields[name] = value;
  }
  return fields;
}

std::string job_name(const Schedule& schedule) {
  return "run_qorva_task_schedule_" + std::to_string(schedule.task_id) + "_" +
         std::to_string(schedule.schedule_id);
}

long long reload_minute(py::Handle setting, std::optional<std::string>& complaint) {
  const std::string text = py::is_none(setting) ? std::string() : py::text(setting);
  std::optional<long long> minute;
  py::guard([&] { minute = py::whole(py::str(text)); }, [](const py::Failure&) {});
  if (minute && *minute >= 0 && *minute <= 59) return *minute;
  if (minute && *minute == 60) return 0;  // the default: once an hour, on the hour
  complaint = "sys_scheduler_refresh '" + text +
              "' não é um minuto de 0 a 59: os agendamentos são relidos no minuto 0 de cada hora";
  return 0;
}

void load_schedules() {
  log("Lendo jobs do scheduler");
  std::optional<std::string> complaint;
  const long long minute = reload_minute(settings::raw("sys_scheduler_refresh", "60"), complaint);
  if (complaint) log(*complaint, nullptr, true);
  const std::vector<Row> rows = read_schedules();

  py::with(lock("_jobs_lock"), [&] {
    py::Object scheduler = current();
    if (py::truth(py::get(scheduler, kClosed, false))) return;
    py::call_method(scheduler, "remove_all_jobs");
    py::Dict reload;
    reload["minute"] = py::integer(minute);
    add_job(scheduler, py::get(self(), "load_schedules"), reload);

    py::Object run = py::get(self(), "run_scheduled");
    for (const Row& row : rows) {
      const Schedule& schedule = row.schedule;
      const std::string fields = py::text(schedule.fields);
      say("Iniciando job " + schedule.task_name + " - " + fields);
      log("Iniciando job " + schedule.task_name + " schedule " + std::to_string(schedule.schedule_id),
          fields);
      // A row that the cron trigger refuses is skipped: the others still get their jobs.
      py::guard(
          [&] {
            // The job's id stays the same from one reload to the next, and with it the count of
            // its runs still going: a run that began before a reload is not joined by another.
            add_job(scheduler, run, schedule.fields,
                    {{"id", job_name(schedule)},
                     {"name", job_name(schedule)},
                     {"args", py::Value({py::integer(schedule.schedule_id), row.task_name})}});
          },
          [&](const py::Failure& failure) {
            const std::string message = "Agendamento " + std::to_string(schedule.schedule_id) +
                                        " da tarefa " + schedule.task_name + " ignorado: " + failure.message;
            say(message);
            log(message, fields, true);
          });
    }
  });
}

void start() {
  py::with(lock("_control_lock"), [&] {
    py::Object flag = flags();
    if (started(flag)) return;
    py::Object scheduler = current();
    if (py::truth(py::get(scheduler, "running"))) {
      say("Scheduler já está rodando.");
      return;
    }
    if (!enabled()) return;
    say("Carregando scheduler" + std::string(34, '.'));
    load_schedules();
    py::set_item(flag, "scheduler_started", 1);
    say("Iniciando scheduler");
    try {
      py::call_method(scheduler, "start");
    } catch (...) {
      // Not started: a later start or restart must be able to try again.
      py::set_item(flag, "scheduler_started", 0);
      throw;
    }
  });
}

py::Object make_scheduler() {
  // The library's own lines (a skipped slot, a failed run, a missed slot) go to the server's log,
  // not the output, which is Qorva's; the task log has our own lines on skips and failures.
  py::call(py::attribute("utils.library.syslog", "keep_library_lines"), {"apscheduler", "sys"});
  // Its threads tell each run the slot it is for: a slot is claimed once per database.
  py::Dict executors;
  executors["default"] = py::call(py::attribute("utils.library.schedule_lock", "SlotExecutor"));
  py::Object scheduler = py::call(py::attribute("apscheduler.schedulers.background", "BackgroundScheduler"),
                                  {}, {{"daemon", true}, {"executors", executors}});
  // A slot skipped because the schedule's last run still goes on is written to the task log.
  py::call_method(scheduler, "add_listener",
                  {py::attribute("utils.library.tasks", "log_skipped_run"),
                   py::attribute("apscheduler.events", "EVENT_JOB_MAX_INSTANCES")});
  return scheduler;
}

void shutdown(bool wait) {
  py::with(lock("_control_lock"), [&] {
    py::Object scheduler = current();
    if (!py::truth(py::get(scheduler, "running"))) return;
    say("Scheduler esta rodando...");
    py::with(lock("_jobs_lock"), [&] {
      py::set(scheduler, kClosed, true);
      py::call_method(scheduler, "remove_all_jobs");
    });
    // Waits for the running jobs, which need the interpreter: only Python's own waits here.
    // Without the wait, no new run starts, and those that run are the caller's to wait for.
    py::call_method(scheduler, "shutdown", {wait});
    if (wait) py::set(scheduler, kClosed, false);  // no job of it runs any more
    py::set_item(flags(), "scheduler_started", 0);
    say("Scheduler parado");
  });
}

void restart() {
  py::with(lock("_control_lock"), [&] {
    shutdown(true);
    py::set(self(), "scheduler", make_scheduler());
    start();
  });
}

}  // namespace scheduler
