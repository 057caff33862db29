// Loading and running a dashboard's code: test mode's fresh source or the stored form, with
// the failure reported and logged. One procedure for the page, a dialog and an embedded
// dashboard; `Host` says which, and the few steps in which they differ read it.
#pragma once
#include <string>

#include "python/object.h"

namespace viewer {

enum class Host { page, dialog, embedded };

struct CodeRun {
  Host host;
  py::Object row;        // the dashboard's row
  std::string shown_id;  // the id in the error box and the log lines
  std::string cache_id;  // the code cache's key is code_cache_key(this)
  // Dialog and embedded: the routine's variables, merged into the namespace before the code
  // runs; the steps add the code and its payloads as they go.
  py::Dict variables;
  // The scope its code runs in (names.h): "" for the page's own dashboard.
  std::string scope;
  // Page: the page log's logger and the user's name, which ends every page-log line.
  py::Object logger = py::none();
  std::string fullname;
};

// Runs the dashboard's code in the session's namespace, with `_dash_scope` bound to its scope.
// A failure is shown ("Erro executando dashboard ...") and logged, and the caller goes on; the
// framework's stop and rerun pass. Test mode for a user who may not use it shows the refusal,
// switches test mode off and ends the run. Returns the namespace the code ran in (None when
// none ran).
py::Object run_code(CodeRun& run);

// Whether the session's test mode is on (run_test_mode equals true).
bool test_mode_on();

}  // namespace viewer
