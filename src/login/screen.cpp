/*
 * Draws the login form or the first-start form and carries a submitted form through to its end. A
 * login passes the throttle, the account lookup and the password checks before anything is written
 * to the session; a match then stores the session user, logs the login, sets the cookie and hands
 * over to the integration code and the landing page. The first start only creates the account and
 * reruns the page, so the new administrator still has to log in. Session state links the steps:
 * what follows a login reads the user back from there.
 */
#include "login/screen.h"

#include <string>
#include <vector>

#include "login/accounts.h"
#include "login/password.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/embedded.h"

namespace login_screen {
namespace {

constexpr const char* invalid_login = "Usuário ou senha inválidos";
constexpr const char* too_many_tries = "Muitas tentativas sem sucesso; tente de novo em alguns segundos";

py::Object logo() { return py::call(py::attribute("utils.library.imagestore", "get_imagelogo")); }

// Searches from the start after each replacement, so `value` must not contain `mark`, or the loop
// would not end.
std::string replaced(std::string text, std::string_view mark, std::string_view value) {
  for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  return text;
}

// White into the theme's second background colour. A theme without that colour gets the
// framework's own light default; an option that cannot be read, a dark grey.
std::string style() {
  // Stays in force when the guard below swallows a failure.
  std::string second = "#2B3134";
  py::guard(
      [&] {
        py::Object option = ui::element("get_option", {"theme.secondaryBackgroundColor"});
        second = option.is_none() ? "#F0F2F6" : py::text(option);
      },
      [](const py::Failure&) {});
  std::string css(qorva::embedded::file("login.css"));
  return replaced(replaced(css, "@first@", "#FFFFFF"), "@second@", second);
}

py::Object column(py::Handle columns, long long index) {
  return py::call_method(columns, "__getitem__", {py::integer(index)});
}

py::Object password_input(const char* label) {
  return ui::text_input(label, {{"value", ""}, {"type", "password"}});
}

// A field without a value counts as empty text, so later steps need no None check.
std::string typed(py::Handle value) { return value.is_none() ? std::string() : py::text(value); }

// The browser's address as the request context reports it; None without a request.
py::Object client_address() {
  py::Object address = py::none();
  py::guard([&] { address = py::attribute("streamlit", "context").attr("ip_address"); },
            [](const py::Failure&) {});
  // Anything but a text is reported as None.
  return py::as_text(address) ? address : py::none();
}

// The session user: `user_data` as the whole system reads it, from one row of the lookup.
py::Dict session_user(const py::Rows& rows, size_t row) {
  // Python's int turns a number such as 7.0 into a plain 7; missing values skip it, because int
  // would fail on them.
  py::Object builtins_int = py::attribute("builtins", "int");
  auto integer_or_none = [&](py::Handle value) {
    return py::is_missing(value) ? py::none() : py::call(builtins_int, {value});
  };
  auto value_or_none = [&](py::Handle value) {
    return py::is_missing(value) ? py::none() : py::Object(py::Value(value).object);
  };
  py::Dict user;
  user["id"] = integer_or_none(rows.at(row, "id"));
  user["login"] = value_or_none(rows.at(row, "login"));
  user["fullname"] = value_or_none(rows.at(row, "fullname"));
  user["type"] = value_or_none(rows.at(row, "type"));
  // The session key differs from the column name: externaluser is read by others as "externalid".
  user["externalid"] = value_or_none(rows.at(row, "externaluser"));
  user["dashboarddefault_id"] = integer_or_none(rows.at(row, "dashboarddefault_id"));
  user["logindate"] = py::call_method(py::attribute("datetime", "datetime"), "now");
  user["ip_address"] = client_address();
  return user;
}

// The module's live dictionary, not a copy: names that the integration code sets stay in the
// module.
py::Object module_globals() { return py::attribute("utils.library.login", "__dict__"); }

// Code that the administrators keep for every login, run in this module's namespace.
void run_login_integration() {
  py::Object code = py::call(py::attribute("utils.library.resources", "init_login"));
  if (!py::truth(code)) return;
  py::guard(
      [&] {
        // One dictionary serves as globals and locals, so functions defined by the code can see
        // the names it defines beside them.
        py::Object names = module_globals();
        py::call(py::attribute("builtins", "exec"), {code, names, names});
      },
      [](const py::Failure& failure) {
        ui::error("Erro iniciando integração de login " + failure.message);
        // Keeps the error on screen for five seconds before the page changes. A failing
        // integration does not undo the login.
        py::call(py::attribute("time", "sleep"), {5});
      });
}

void after_login() {
  run_login_integration();
  // Read after the integration has run, so a user it changed or replaced in the session is the one
  // used.
  py::Object user = session::get("user_data");
  py::Object dashboard = py::call_method(user, "get", {"dashboarddefault_id"});
  // A missing id and 0 both mean no default dashboard and fall through to the redirect or the
  // welcome page.
  if (!py::is_missing(dashboard) && py::truth(dashboard)) {
    py::call(py::attribute("pages.menu", "buscaDashboards"));
    session::set("pesquisardash", nullptr);
    py::call(py::attribute("pages.menu", "openDash"), {dashboard});
    return;
  }
  if (session::has("url_redir") && session::flag("url_redir")) {
    // Erased before the rerun, which ends this run; a flag left behind would redirect again later.
    session::erase("url_redir");
    ui::rerun();
  }
  ui::switch_page("pages/welcome.py");
}

void submit_login(py::Handle identification, py::Handle typed_password) {
  std::string login = typed(identification);
  std::string secret = typed(typed_password);
  // Failed tries of this login or from this address make the next ones wait, a bounded time.
  py::Object throttle = py::attribute("utils.library.throttle", "screen");
  // Taken once, so that the wait and the later success are booked under the same address.
  py::Object address = client_address();
  py::Object wait = py::call_method(throttle, "begin", {py::str(login), address});
  // Infinity has to be caught before the sleep below, as Python cannot sleep for an infinite time.
  if (py::truth(py::call(py::attribute("math", "isinf"), {wait}))) {  // refused, unchecked
    ui::error(too_many_tries);
    return;
  }
  if (py::truth(wait)) py::call(py::attribute("time", "sleep"), {wait});
  py::Rows rows(accounts::search(identification));
  // Only a few checks run at once in the process, so a flood of tries cannot take every core.
  std::vector<bool> matches(rows.size());
  py::with(py::attribute("utils.library.throttle", "checks"), [&] {
    // With no account found, one full derivation is still spent, so the answer takes as long as
    // for a wrong password.
    if (rows.size() == 0) password::check_none(secret);
    for (size_t row = 0; row < rows.size(); ++row)
      matches[row] = password::check(secret, rows.text_at(row, "password"));
  });
  bool matched = false;
  // Logins differing only in letter case are separate rows of one lookup. The loop does not stop
  // at the first match, so the last matching row is the one left in the session.
  for (size_t row = 0; row < rows.size(); ++row) {
    if (!matches[row]) continue;
    // The login as typed, which may differ in case from the stored one in user_data.
    session::set("role", identification);
    session::set("user_data", session_user(rows, row));
    py::Handle fullname = rows.at(row, "fullname");
    std::string name = py::is_missing(fullname) ? "None" : py::text(fullname);
    py::call(py::attribute("utils.library.syslog", "savelog"), {"sys"},
             {{"pClass", module_globals()["__file__"]},
              {"pDef", "telalogin"},
              {"pMessage", "Usuario " + login + " " + name + " efeutou login"}});
    py::call(py::attribute("utils.library.cookie", "setSessionUser"));
    matched = true;
  }
  if (!matched) {
    // One message for an unknown login and a wrong password, so it does not tell which logins
    // exist.
    ui::error(invalid_login);
    return;
  }
  // Reached only after a match; failed and refused tries return earlier.
  py::call_method(throttle, "succeeded", {py::str(login), address});
  after_login();
}

void submit_first_start(py::Handle first, py::Handle second) {
  std::string chosen = typed(first);
  if (chosen != typed(second)) {
    ui::error("Senhas divergentes");
    // Ends the whole run, while the empty password below merely returns and lets the rest of the
    // screen be drawn.
    ui::stop();
  }
  if (chosen.empty()) {
    ui::error("Informe uma senha para o superadmin");
    return;
  }
  // Another browser may have finished the first start meanwhile: then only the login shows.
  if (!accounts::installation_set_up()) accounts::create_superadmin(password::hash(chosen));
  ui::rerun();
}

void fields(bool admin_exists) {
  if (!admin_exists) {
    py::Object first = password_input("Crie uma senha para o superadmin");
    py::Object second = password_input("Confirme a senha");
    if (py::truth(ui::element("form_submit_button", {":material/login: Entrar"},
                              {{"type", "primary"}, {"width", "stretch"}})))
      submit_first_start(first, second);
    return;
  }
  py::Object identification = ui::text_input(":material/person: Identificação");
  py::Object secret = password_input(":material/password: Senha");
  if (py::truth(ui::element("form_submit_button", {":material/login: Entrar"},
                            {{"type", "primary"}, {"width", "stretch"}})))
    submit_login(identification, secret);
}

}  // namespace

void draw(bool admin_exists) {
  ui::html_markdown(style());
  ui::in(ui::element("form", {"form_login"}), [&] {
    // Streamlit takes these as relative weights: they add up to 1.1, so the logo column gets 0.3 /
    // 1.1, about 27 percent. Columns 0 and 2 stay empty as spacing.
    py::Object row = ui::columns(py::Value{0.05, 0.3, 0.15, 0.6});
    ui::in(column(row, 1), [&] { ui::element("image", {logo()}, {{"width", "content"}}); });
    // Drawn inside the form, which the submit buttons in fields require.
    ui::in(column(row, 3), [&] { fields(admin_exists); });
    ui::element("html", {"<hr>"});
    py::Object footer = ui::columns(py::Value{0.1, 0.9}, {{"vertical_alignment", "center"}});
    ui::in(column(footer, 0), [&] { ui::element("image", {logo()}, {{"width", 60}}); });
  });
}

}  // namespace login_screen
