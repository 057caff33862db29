// The background scheduler of the process: one cron job per active schedule of an active task,
// and one job that rebuilds that list from the database once an hour.
//
// The scheduler object and what guards it live in the module's own names (`scheduler`, the two
// locks), never in C++. Start, shutdown and restart run one at a time; replacing the job list
// is guarded by a second lock that the reload job takes too. A shutdown waits for running
// jobs, so it never holds that second lock while it waits.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "python/object.h"

namespace scheduler {

// A scheduler that writes the slots it skips to the task log.
py::Object make_scheduler();
void start();
// Stops the scheduler; with `wait`, once the running jobs are over.
void shutdown(bool wait);
void restart();
void load_schedules();

// One row of the schedule query, as the jobs need it.
struct Schedule {
  long long task_id = 0;
  long long schedule_id = 0;
  std::string task_name;
  py::Dict fields;  // the cron trigger's arguments, in their order
};

// The cron trigger's arguments of a row: start_date, end_date, year, month, day, hour, minute,
// second and day_of_week, each only when the row holds a value that is not empty.
py::Dict trigger_fields(py::Handle row_record);
std::string job_name(const Schedule& schedule);

// The minute of the hour at which the schedules are read again, from the setting's text: a
// whole number from 0 to 59 as it is; 60, the default, is minute 0. Anything else is minute 0
// too, with `complaint` set.
long long reload_minute(py::Handle setting, std::optional<std::string>& complaint);

}  // namespace scheduler
