// The user's own profile: full name, login, default dashboard and, optionally, the password.
#include "profile/profile.h"

#include <optional>

#include "platform/db.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "shared/page_frame.h"

namespace profile {
namespace {

std::string text_or_empty(py::Handle value) {
  return py::is_missing(value) ? std::string() : py::text(value);
}

// The empty option is 0, as everywhere a default dashboard "holds no value" (an id is never 0).
constexpr long long no_dashboard = 0;

// "Vendas (Comercial)" for a dashboard of the list; "Nenhum" for the empty option.
std::string dashboard_label(py::Object dashboards, py::Object option) {
  if (py::as_int(option) == no_dashboard) return "Nenhum";
  py::Rows rows(dashboards);
  for (size_t row = 0; row < rows.size(); ++row)
    if (py::as_int(rows.at(row, "id")) == py::as_int(option))
      return rows.text_at(row, "nome") + " (" + rows.text_at(row, "groupname") + ")";
  return py::text(option);
}

struct Choice {
  py::List options;
  py::Object index = py::none();  // no preselection: the placeholder shows
};

// The ids of the list, then the empty option; the stored default preselected when offered.
Choice dashboard_choice(py::Handle dashboards, py::Handle current) {
  Choice choice;
  py::Rows rows(dashboards);
  for (size_t row = 0; row < rows.size(); ++row) {
    py::Handle id = rows.at(row, "id");
    if (!py::is_missing(current) && py::as_int(id) == py::as_int(current))
      choice.index = py::integer(static_cast<long long>(row));
    choice.options.append(id);
  }
  choice.options.append(py::integer(no_dashboard));
  return choice;
}

void save(py::Handle user, py::Handle fullname, py::Handle login, py::Handle chosen, py::Handle first,
          py::Handle second) {
  py::Object dashboard =
      py::as_int(chosen).value_or(no_dashboard) == no_dashboard ? py::none() : py::Value(chosen).object;
  long long id = py::whole(user["id"]);
  std::string password = text_or_empty(first);
  bool mismatch = password != text_or_empty(second);
  bool admitted = false, new_login = false;
  bool saved = py::guard(
      [&] {
        db::transaction([&](db::Db& db) {
          // The account as stored now: a deactivated one changes nothing from a tab left open.
          if (!(admitted = page_frame::still_admitted(db, page_frame::Admits::logged_in))) return;
          db.run(
              "update users set login = :login, fullname = :fullname, dashboarddefault_id = :dashboarddefault_id "
              "where id = :userid",
              {{"login", login}, {"fullname", fullname}, {"dashboarddefault_id", dashboard}, {"userid", id}});
          if (mismatch || password.empty()) return;
          py::Object stored = py::call(py::attribute("utils.library.login", "hashPassword"), {py::str(password)});
          db.run("update users set password = :new_password where id = :userid",
                 {{"new_password", stored}, {"userid", id}});
          // A new password ends every remembered login of the account, this browser's too: a copy
          // of its cookie taken earlier signs in nowhere. This browser gets a new one, as at a login.
          py::call(py::attribute("utils.library.cookie", "end_account_logins"), {py::integer(id)});
          py::call(py::attribute("utils.library.cookie", "setSessionUser"));
          new_login = true;
        });
      },
      [&](const py::Failure& failure) {
        std::optional<db::Violation> broken = db::violation(failure);
        bool login_taken = broken && broken->rule == db::Violation::unique && broken->columns == "login";
        ui::error(login_taken ? std::string("Identificação já em uso") : db::refusal_text(failure));
      });
  if (!saved || !admitted) return;  // the session and the password stay as they were
  session::set("role", login);
  py::Dict updated;
  updated["id"] = py::integer(id);
  updated["login"] = login;
  updated["fullname"] = fullname;
  updated["type"] = py::call_method(user, "get", {"type"});
  updated["externalid"] = py::call_method(user, "get", {"externalid"});
  updated["dashboarddefault_id"] = dashboard;
  updated["logindate"] = py::call_method(user, "get", {"logindate"});
  updated["ip_address"] = py::call_method(user, "get", {"ip_address"});
  session::set("user_data", updated);
  if (new_login) py::call(py::attribute("utils.library.cookie", "write_cookie"));
  if (mismatch) ui::error("Senha divergente");
}

}  // namespace

void draw_page() {
  page_frame::open_page("", page_frame::Admits::logged_in);
  py::Object user = session::get("user_data");
  std::string name = text_or_empty(py::call_method(user, "get", {"fullname"}));
  ui::title("Perfil do usuário \"" + page_frame::literal(name) + "\"");
  ui::in(ui::element("form", {"profile_page_form"}), [&] {
    py::Object fullname =
        ui::text_input("Nome completo", {{"value", py::call_method(user, "get", {"fullname"})}});
    py::Object login =
        ui::text_input("Identificação de acesso", {{"value", py::call_method(user, "get", {"login"})}});
    py::Object dashboards = py::call(py::attribute("pages.menu", "buscaDashboards"));
    Choice choice = dashboard_choice(dashboards, py::call_method(user, "get", {"dashboarddefault_id"}));
    py::Object dashboard =
        ui::selectbox("Dashboard padrão ao acessar o Qorva", choice.options,
                      {{"index", choice.index},
                       {"placeholder", "Selecione o dashboard"},
                       {"format_func", py::callable("_profile_page.lambda", &dashboard_label, dashboards)}});
    py::Object first = py::none(), second = py::none();
    ui::in(ui::container({{"border", true}}), [&] {
      ui::write("Alterar senha");
      first = ui::text_input("Informe a senha", {{"type", "password"}});
      second = ui::text_input("Repita a senha", {{"type", "password"}});
    });
    if (py::truth(ui::element("form_submit_button", {":material/save:"}, {{"type", "primary"}})))
      save(user, fullname, login, dashboard, first, second);
  });
}

}  // namespace profile
