// saveDashboardCode: a dashboard source compiled, stored enciphered in the dashboard row, and
// recorded as a save point with a snapshot of every widget row.
#pragma once
#include "python/object.h"

namespace codegen {

void publish(py::Object dashid, py::Object source);

}  // namespace codegen
