// The execution namespace that dashboard code runs in, and the page log. Each browser session
// keeps its namespace, page-log switch and logger in its own session state under
// `contextoglobal`, `print_log` and `logger`.
#pragma once
#include <initializer_list>
#include <string_view>

#include "python/object.h"

namespace viewer::names {

// The session's namespace; a session that has none yet starts from the viewer's own names.
py::Dict current();
void adopt(py::Handle names);

// A new dictionary with every entry of the current namespace, then those of each mapping in
// turn (a later entry replaces an earlier one in its place); it becomes the session's namespace.
// The values are shared, not copied; the previous dictionary is left as it was.
py::Dict merge(std::initializer_list<py::Handle> mappings);

// The names that dashboard code must find as None however the namespace came by them.
void clear_global_context();

// The viewer module's dictionary as dashboard code may see it: every name of the module, with
// new containers for the per-session values and without the module's own dictionary.
py::Dict module_names();

// Runs `code` (source text or code object) with the current namespace as globals and locals;
// gives that namespace.
py::Dict execute(py::Handle code);

// Scopes. Each dashboard run has one, bound as `_dash_scope` in the namespace it runs in, which
// generated code puts into every session key it keeps: empty for the page's own dashboard;
// for an embedded or dialog one, its host's scope followed by the dashboard's code and the
// embedding's key ("<code>/<key>|", each with "%", "/", "#" and "|" written as
// "%xx"), and "#2", "#3"... when the same pair comes again in a run.
// The namespace each scope's code ran in is kept for the run's export and column set-up.
inline constexpr const char* scope_variable = "_dash_scope";
std::string scope_of(py::Handle names);  // the `_dash_scope` of a namespace, "" without one
void start_scopes();                     // at the start of a page run: no scope taken yet
// The scope of dashboard `code` drawn under `key` from the dashboard running in scope `host`,
// not yet taken in this run, which it takes. Separators in the code and key are escaped.
std::string take_scope(const std::string& host, std::string_view code, std::string_view key);
// At the start of a scope's run, a fragment's or a dialog's rerun included: the scopes taken
// inside it are free again, so its dashboards take the same scopes on every run.
void free_inner_scopes(const std::string& scope);
void keep_scope_names(const std::string& scope, py::Handle names);
// The namespace the scope's code ran in during the last run; None when none did.
py::Object scope_names(const std::string& scope);

// The page log: writes `message` when the session's switch is on and `logger` is set.
void print_log(py::Handle logger, std::string_view message);

// The viewer module itself, and its file (the class of every log line).
py::Object module();
py::Object module_file();

}  // namespace viewer::names
