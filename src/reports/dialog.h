// The print dialog "Visualizador de impressão".
#pragma once
#include "python/object.h"

namespace reports {

// The dialog's body: report `code`, `params` to start its inputs from, and whether to print
// from the drafts (the report page's test print) whatever run_test_mode holds.
void print_dialog(py::Object code, py::Object params, py::Object test);

}  // namespace reports
