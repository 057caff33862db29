// The dashboard page: init_dash, run once per page run.
#include <string>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "viewer/dashboard.h"
#include "viewer/names.h"
#include "viewer/request.h"
#include "viewer/runner.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

// Where the page's code ran, for the export dialog's own reruns (a merge may have replaced the
// session's namespace since).
constexpr const char* code_namespace_key = "_dash_code_namespace";

bool first_load() { return equals_true(session::get("first_load", false)); }

bool empty_id(py::Handle id) { return id.is_none() || (py::as_text(id) && py::text(id).empty()); }

std::string user_type() {
  std::optional<session::User> user = session::user();
  return user ? user->type : std::string();
}

std::string fullname() {
  std::optional<session::User> user = session::user();
  return user ? user->fullname : std::string();
}

py::Object fullname_or_none() {
  py::Object data = session::get("user_data");
  if (!py::is_dict(data)) return py::none();
  py::Object name = py::call_method(data, "get", {"fullname"});
  return py::is_missing(name) ? py::none() : name;
}

void page_log(PageRun& run, const std::string& line) { names::print_log(run.logger, line); }

void start_page_log(PageRun& run) {
  run.logger = py::call(py::attribute("utils.library.resources", "get_logger"), {fullname_or_none()});
  session::set("print_log", true);
  session::set("logger", run.logger);
}

// Login and first load: a restored login, and every run without one, start afresh.
void settle_login() {
  if (!session::has("role")) {
    py::call(py::attribute("utils.library.cookie", "getSessionUser"));
    if (session::has("role")) py::call(py::attribute("pages.menu", "buscaDashboards"));
    session::set("first_load", true);
  } else if (!session::has("first_load")) {
    session::set("first_load", true);
  }
  if (first_load()) py::call(py::attribute("utils.library.common", "clear_sst_df"));
}

struct Request {
  py::Object id = py::none();
  py::Object parameters;
};

// A dashboard that another screen asked for comes first; then the address.
Request requested(PageRun& run) {
  py::Object state = session::state();
  Request request;
  if (session::has("boardcodegen")) {
    if (session::has("parent_dash")) {
      py::Object parent = py::item(state, "boardcodegen_before_" + py::text(session::get("parent_dash")));
      session::set("parent_dash", parent);
      session::set("parent_dash_parameters",
                   py::item(state, "boardcodegen_params_before_" + py::text(parent)));
    }
    request.id = py::item(state, "boardcodegen");
    request.parameters = py::item(state, "boardcodegen_params");
    return request;
  }
  py::Object query = ui::query_params();
  if (py::as_text(query)) {
    py::Dict parameters;
    py::List pieces;
    for (const auto& [key, value] : query_pairs(py::text(query))) {
      pieces.append(py::str(key + "=" + value));
      run.values["p"] = py::str(key + "=" + value);
      parameters[py::str(key)] = py::str(value);
      if (key == "dashboard_id") request.id = py::str(value);
    }
    run.values["par"] = pieces;
    request.parameters = parameters;
  } else if (PyDict_CheckExact(query.ptr())) {
    request.id = py::call_method(query, "get", {"dashboard_id"});
    request.parameters = query;
  } else {
    request.id = py::call_method(query, "get", {"dashboard_id"});
    request.parameters = py::call_method(query, "to_dict");
  }
  if (py::truth(py::call_method(request.parameters, "__contains__", {"log"}))) start_page_log(run);
  return request;
}

// Whether the address already holds each of these values, as one text each: writing it again
// would send the browser a new address on every rerun.
bool address_holds(py::Handle query, const py::Dict& address) {
  for (auto [key, value] : address) {
    bool single = py::as_text(value) || PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr());
    if (!single) return false;
    py::Object held = py::call_method(query, "get_all", {key});
    if (PyList_Size(held.ptr()) != 1 || py::text(py::item(held, 0)) != py::text(value)) return false;
  }
  return true;
}

// The address names the dashboard shown, whatever the parameters hold; values that cannot be
// written into an address (dictionaries) stay out of it.
void rewrite_address(const Request& request) {
  py::Dict address;
  for (auto [key, value] : py::as_dict(request.parameters))
    if (!PyDict_Check(value.ptr())) address[key] = value;
  address["dashboard_id"] = request.id;
  py::Object query = ui::query_params();
  if (!address_holds(query, address)) py::call_method(query, "update", {address});
}

py::Object cached_row(PageRun& run, const Request& request, const std::string& id) {
  std::string key = row_cache_key(id);
  py::Object cached = session::get(key);
  run.values["_mydash_cache"] = cached;
  if (!cached.is_none()) {
    page_log(run, "Dash " + id + " in cache");
    return cached;
  }
  page_log(run, "Dash " + id + " not in cache");
  py::Object row = load_dashboard(request.id);
  if (row.is_none()) ui::stop();
  session::set(key, row);
  page_log(run, "Dash " + id + " created in cache");
  return row;
}

[[noreturn]] void refuse() {
  ui::title("Ops!!! Sinto muito. Você não tem permissão para acessar esse conteúdo.");
  ui::header("Contate o adminstrador do sistema.");
  if (ui::button(":material/home:", {{"width", "stretch"}, {"help", "Menu"}}))
    ui::switch_page("pages/welcome.py");
  ui::stop();
}

[[noreturn]] void ask_for_login() {
  session::set("url_redir", true);
  py::Object columns = ui::columns(py::Value{0.3, 0.4, 0.3});
  ui::in(py::item(columns, 1), [] { py::call(py::attribute("utils.library.login", "telaLogin"), {true}); });
  ui::stop();
}

// The browser's title and the page's layout.
void configure_page(const std::string& title) {
  py::call(py::attribute("utils.library.css", "setPageConfig"), {title, "wide", "expanded", true});
}

// The access rules: a protected dashboard only for a logged-in user with a grant. Whoever is
// refused, or asked to log in, does not learn the dashboard's name from the tab either.
void check_access(PageRun& run) {
  py::Object permissions = py::none();
  leave_access_check(run.row);
  Access access = access_to(run.row, &permissions);
  if (access == Access::granted) {
    if (run.protected_dashboard) run.values["_dash_permissions"] = permissions;
    return;
  }
  configure_page("Qorva");
  if (access == Access::refused) refuse();
  ask_for_login();
}

// Code that the administrators keep for every dashboard of a logged-in user; it sees the run's
// values, and what it binds stays for the dashboard's code.
void run_login_integration(PageRun& run) {
  if (!session::has("role")) return;
  py::Object code = py::call(py::attribute("utils.library.resources", "init_login"));
  run.values["code_init_login"] = code;
  if (!py::truth(code)) return;
  py::guard(
      [&] {
        run.values["contextoglobal"] = names::current();
        run.values["logger"] = run.logger;
        run.values["print_log"] = session::get("print_log", false);
        names::merge({run.values});
        names::clear_global_context();
        names::execute(code);
      },
      [](const py::Failure& failure) { ui::error("Erro iniciando integração de login " + failure.message); });
}

// A page run leaves its cycles to the interpreter's own collections, which walk the young
// generations often and the whole heap seldom: a full collection after every run would cost
// in proportion to what all the sessions hold. What the libraries loaded for the first
// dashboard of the process (the viewer and its imports, the framework's chart and style
// machinery) is there for good: collected and frozen once, out of the collector's walk.
void collect_garbage() {
  py::Object viewer = names::module();
  if (py::truth(py::get(viewer, "_libraries_frozen", false))) return;
  py::call(py::attribute("gc", "collect"));
  py::call(py::attribute("gc", "freeze"));
  py::set(viewer, "_libraries_frozen", true);
}

void run_page(PageRun& run, py::Object page_names) {
  run.values["_contextoglobal"] = page_names;
  settle_login();
  run.fullname = fullname();
  session::set("logger", nullptr);
  session::set("_dash_nesting", 0);
  names::start_scopes();

  Request request = requested(run);
  session::set("myparameters", request.parameters);
  run.values["myparameters"] = request.parameters;
  py::Object asked = py::call_method(request.parameters, "get", {"run_test_mode", py::none()});
  bool asks = py::truth(py::call_method(request.parameters, "__contains__", {"run_test_mode"}));
  std::string type = user_type();
  if (asks && (type == "admin" || type == "superadmin")) session::set("run_test_mode", asks_test_mode(asked));
  session::set("boardcodegen_anterior", request.id);
  if (empty_id(request.id)) {
    ui::toast(
        "Sinto muito! Algo de errado não está certo!!! Não consegui identificar o que você quer acessar!. ");
    return;
  }
  std::string id = py::text(request.id);
  rewrite_address(request);
  if (first_load())
    page_log(run, "Iniciando Dash " + id + " - myparameters: " + py::text(request.parameters) +
                      " - run_test_mode: " + py::text(session::get("run_test_mode", false)));

  run.row = cached_row(run, request, id);
  run.values["mydash"] = run.row;
  std::string name = column_text(run.row, "name");
  session::set("current_dash", py::make_dict({{"id", request.id},
                                              {"name", column(run.row, "name")},
                                              {"group", column(run.row, "groupname")}}));
  if (first_load()) session::set("window_title", column(run.row, "name"));
  py::Object dash_id = column(run.row, "id");
  run.dash_id = py::text(dash_id);
  run.values["_dashID"] = dash_id;
  if (test_mode_on()) {
    session::set("_init_widget_studio_dashboard", dash_id);
    session::set("_init_widget_studio_dashboardgroup", column(run.row, "groupname"));
  }
  run.protected_dashboard = !is_public(run.row);
  check_access(run);
  configure_page(name);
  draw_sidebar(run);

  run_login_integration(run);
  CodeRun code{.host = Host::page, .row = run.row, .shown_id = run.dash_id, .cache_id = run.dash_id};
  code.logger = run.logger;
  code.fullname = run.fullname;
  py::Object ran = run_code(code);
  session::set(code_namespace_key, ran);

  session::set("first_load", false);
  // Export and chat act for every logged-in user, on public dashboards too: their buttons are there.
  if (session::has("role")) {
    py::Object copy = py::call_method(names::current(), "copy");
    offer_export(run);
    offer_chat(run, copy);
  }
  collect_garbage();
}

std::string traceback_text(const py::Failure& failure) {
  if (failure.exception.is_none()) return "";
  py::Object lines = py::call(py::attribute("traceback", "format_exception"), {failure.exception});
  return py::text(py::call_method(py::str(""), "join", {lines}));
}

void report_page_failure(PageRun& run, const py::Failure& failure) {
  std::string arguments = failure.exception.is_none() ? "()" : py::text(failure.exception.attr("args"));
  std::string traceback = traceback_text(failure);
  std::string type = session::has("role") ? user_type() : std::string();
  if (type == "admin" || type == "superadmin") {
    ui::error(arguments);
    ui::error(traceback);
  } else {
    ui::error(failure.message);
  }
  page_log(run, "Erro geral : " + failure.message + " - " + arguments + " - " + traceback);
}

}  // namespace

py::Object run_frame(py::Handle namespace_dict, std::string_view name) {
  py::Object key = py::str(name);
  for (py::Object names : {py::Object(py::nb::borrow(namespace_dict)), session::get(code_namespace_key)}) {
    if (py::is_dict(names) && py::truth(py::call_method(names, "__contains__", {key})))
      return py::item(names, key);
  }
  return py::none();
}

py::Object scope_frame(const std::string& scope, std::string_view name) {
  if (scope.empty()) return run_frame(names::current(), name);
  py::Object names = names::scope_names(scope);
  py::Object key = py::str(name);
  if (py::is_dict(names) && py::truth(py::call_method(names, "__contains__", {key})))
    return py::item(names, key);
  return py::none();
}

void init_dash(py::Object page_names) {
  if (!py::is_dict(page_names))
    py::raise("TypeError", "init_dash: o argumento deve ser o dicionário de nomes da página");
  names::adopt(page_names);
  session::set("current_dash", nullptr);
  PageRun run;
  py::guard([&] { run_page(run, page_names); },
            [&](const py::Failure& failure) { report_page_failure(run, failure); });
}

}  // namespace viewer
