// Dashboards inside a dashboard: in a modal dialog (openDialogDash) and embedded in the page
// (importDash). Both run inside the calling dashboard's run; a failure of theirs is shown in
// their place and the caller goes on.
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "viewer/dashboard.h"
#include "viewer/names.h"
#include "viewer/runner.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

py::Object fresh_if_none(py::Object parameters) {
  return parameters.is_none() ? py::Object(py::Dict()) : parameters;
}

// A dialog's or embedded dashboard's preamble empties the session's column lists; the host's
// entries (its grids drawn so far) are put back in front of the other dashboard's.
class HostEntries {
 public:
  HostEntries() : columns_(saved("columns_def")), widgets_(saved("wdg_columns_def")) {}
  void restore() const {
    restore("columns_def", columns_);
    restore("wdg_columns_def", widgets_);
  }

 private:
  static py::Object saved(const char* key) {
    py::Object list = session::get(key);
    return py::is_list(list) ? py::list_of(list) : py::none();
  }
  static void restore(const char* key, py::Handle host) {
    if (host.is_none()) return;
    py::List merged = py::list_of(host);
    py::Object now = session::get(key);
    if (py::is_list(now))
      for (py::Handle entry : now)
        if (!py::truth(py::call_method(merged, "__contains__", {entry}))) merged.append(entry);
    session::set(key, merged);
  }
  py::Object columns_;
  py::Object widgets_;
};

// Runs `run` in a namespace of its own and gives the session's back to the host: the host's
// names stay the host's, and the run's are kept under its scope for the export and the column
// set-up. The host's entries of the column lists are put back in front of the run's. The
// elements it draws without a key carry the scope in their identity.
void run_in_scope(CodeRun& run) {
  py::Object host_names = names::current();
  HostEntries host;
  names::free_inner_scopes(run.scope);
  py::Object ran = py::none();
  try {
    // Its elements without a key are told apart from the same elements of another scope.
    py::Object identity = py::call(py::attribute("utils.library.element_scope", "scoped"), {run.scope});
    py::with(identity, [&] { ran = run_code(run); });
  } catch (...) {
    names::adopt(host_names);
    throw;
  }
  names::adopt(host_names);
  if (!ran.is_none()) names::keep_scope_names(run.scope, ran);
  host.restore();
}

// The scope of a dashboard drawn from the current one: the host's, then its own code and the key.
std::string scope_within_host(py::Handle row, const std::string& key) {
  return names::take_scope(names::scope_of(names::current()), state_id(row), key);
}

// The dialog's body: the access check stops silently; then the code runs inside the dialog.
void dialog_dashboard(py::Object requested_id, std::string scope, py::Object row, py::Object parameters) {
  py::Dict variables;
  variables["mydashz"] = row;
  variables["myparameters"] = parameters;
  variables["_myparameters"] = parameters;
  variables["_dashID"] = column(row, "id");
  if (!is_public(row)) {
    py::Object permissions = py::none();
    if (access_to(row, &permissions) != Access::granted) ui::stop();
    variables["_dash_permissions"] = permissions;
  }
  CodeRun run{.host = Host::dialog,
              .row = row,
              .shown_id = column_text(row, "id"),
              .cache_id = py::text(requested_id),
              .variables = variables,
              .scope = scope};
  run_in_scope(run);
}

// Called as (id, parameters, key, scope); the key may be None, which a plain parameter would
// refuse. The scope is taken by the call in the host's run, so a fragment's rerun keeps it.
void embedded_dashboard(py::VarArgs arguments) {
  py::Object id = py::item(arguments, 0), parameters = py::item(arguments, 1), key = py::item(arguments, 2);
  py::Object row = py::item(arguments, 3), scope = py::item(arguments, 4);
  py::Dict variables;
  variables["dash_import_id"] = id;
  variables["_myparameters"] = parameters;
  variables["_key"] = key;
  variables["key"] = key.is_none() ? id : key;
  variables["___mydash"] = row;
  CodeRun run{.host = Host::embedded,
              .row = row,
              .shown_id = py::text(id),
              .cache_id = py::text(id),
              .variables = variables,
              .scope = py::text(scope)};
  run_in_scope(run);
}

}  // namespace

void openDialogDash(py::Object pDashID, py::Object myparameters, py::Object dismissible,
                    py::Object on_dismiss, py::Object multimodal) {
  names::merge({names::module_names()});
  py::Object row = load_dashboard(pDashID);
  if (row.is_none()) ui::stop();
  // A session that may not open it gets no dialog: its title would name the dashboard.
  if (!is_public(row) && access_to(row) != Access::granted) return;
  also_check(row);  // a callback in the dialog runs before the dialog's own check
  std::string title = column_text(row, "name");
  if (title.empty()) title = "Dashboard " + column_text(row, "id");
  std::string scope = scope_within_host(row, "dialog");
  py::Object body = py::callable("viewer.dialog_dashboard", &dialog_dashboard, pDashID, scope);
  py::Object dialog =
      ui::dialog(title, body, {{"width", "large"}, {"dismissible", dismissible}, {"on_dismiss", on_dismiss}});
  py::call(ui::fragment(dialog), {row, fresh_if_none(myparameters)});
}

void importDash(py::Object dash_import_id, py::Object myparameters, py::Object key, py::Object fragment) {
  py::Object row = load_dashboard(dash_import_id);
  if (row.is_none()) {
    ui::error("Dashboard " + py::text(dash_import_id) + "  não localizado");
    return;
  }
  std::string scope = scope_within_host(row, py::text(key.is_none() ? dash_import_id : key));
  py::Object run = py::callable("viewer.embedded_dashboard", &embedded_dashboard);
  if (py::truth(fragment)) run = ui::fragment(run);
  py::call(run, {dash_import_id, fresh_if_none(myparameters), key, row, py::str(scope)});
}

}  // namespace viewer
