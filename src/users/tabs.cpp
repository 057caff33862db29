#include "users/tabs.h"

#include <string>

#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/grants.h"
#include "shared/page_frame.h"
#include "users/rules.h"
#include "users/stored_rule.h"
#include "users/users.h"

namespace users {
namespace {

using grants::Id;

struct Account {
  Id id;
  std::string name;
  std::string type;
};

py::Object tab(py::Handle tabs, long long index) {
  return py::call_method(tabs, "__getitem__", {py::integer(index)});
}

std::string quoted(const std::string& name) { return "\"" + page_frame::literal(name) + "\""; }

std::string label_of(py::Object labels, py::Object id) {
  py::Object text = py::call_method(labels, "get", {id});
  return text.is_none() ? py::text(id) : py::text(text);
}

py::Object id_list(const std::vector<Id>& ids) {
  py::List list;
  for (Id id : ids) list.append(py::integer(id));
  return list;
}

// "Copiar de": an active account whose choices start the list; none chosen at first.
std::optional<Id> copy_from(const grants::Choices& active, const char* key = nullptr) {
  py::Object format = py::callable("users.copy_label", &label_of, active.labels);
  py::Object chosen =
      key ? ui::selectbox("Copiar de", id_list(active.ids),
                          {{"index", nullptr},
                           {"placeholder", "Selecione um usuário"},
                           {"format_func", format},
                           {"key", key}})
          : ui::selectbox(
                "Copiar de", id_list(active.ids),
                {{"index", nullptr}, {"placeholder", "Selecione um usuário"}, {"format_func", format}});
  return py::as_int(chosen);
}

std::string copy_text(const std::optional<Id>& copy) { return copy ? std::to_string(*copy) : "None"; }

// The rule on the account as stored, in the save's transaction.
grants::Check grants_rule(Id account) {
  return [account](const db::Db& db) {
    std::optional<std::string> refused = stored_refusal(db, account, rules::Write::grants);
    if (refused) ui::error(*refused);
    return !refused;
  };
}

void groups_tab(const db::Db& db, const Account& account, const grants::Choices& active) {
  ui::write("Selecione os grupos de usuários para " + quoted(account.name));
  std::optional<Id> copy = copy_from(active);
  grants::List groups{"users_usersgroups", "usersgroups_id", {{"users_id", account.id}}};
  grants::List source{"users_usersgroups", "usersgroups_id", {{"users_id", copy.value_or(0)}}};
  std::string id = std::to_string(account.id);
  grants::edit(db, groups, grants::groups(db),
               {.label = "Grupos de usuários",
                .key = "multi_usersgroups" + id + "_" + copy_text(copy),
                .save_key = "btn_SalvarGruposUsuarios",
                .start_from = copy ? &source : nullptr,
                .admits = grants_rule(account.id)});
}

void dashboards_tab(const db::Db& db, const Account& account, const grants::Choices& active) {
  ui::write("Selecione os dashboards para " + quoted(account.name));
  std::optional<Id> copy = copy_from(active, "copiardashboarde");
  grants::List dashboards{"dashboard_security", "dashboard_id", {{"users_id", account.id}}};
  grants::List source{"dashboard_security", "dashboard_id", {{"users_id", copy.value_or(0)}}};
  std::string id = std::to_string(account.id);
  grants::edit(db, dashboards, grants::dashboards(db),
               {.label = "Dashboards",
                .key = "multi_usersdashboards" + id + "_" + copy_text(copy),
                .save_key = "bnt_SalvarDashboards",
                .start_from = copy ? &source : nullptr,
                .admits = grants_rule(account.id)});
}

void companies_tab(const db::Db& db, const Account& account) {
  ui::write("Selecione as empresas de acesso para " + quoted(account.name));
  grants::List companies{"users_companies", "companies_id", {{"users_id", account.id}}};
  grants::edit(db, companies, grants::choices(db, "select id, name from companies order by name, id"),
               {.label = "Empresas",
                .key = "multi_userscompanies" + std::to_string(account.id),
                .save_key = "bnt_SalvarCompanies",
                .admits = grants_rule(account.id)});
}

// The API password is kept only in its stored form, and never shown again.
void api_tab(const Account& account) {
  std::string id = std::to_string(account.id);
  py::Object typed =
      ui::text_input("Senha para API", {{"type", "password"}, {"value", ""}, {"key", "senha_api_" + id}});
  if (!ui::button(":material/save:", {{"key", "save_bearer"}})) return;
  std::string secret = py::text_or_empty(typed);
  py::Object stored = secret.empty()
                          ? py::str("")
                          : py::call(py::attribute("utils.library.login", "hashPassword"), {py::str(secret)});
  // The parameter store writes on the default connection, so it joins the rule's transaction.
  checked_write(account.id, rules::Write::password,
                [&](db::Db&) { settings::set("user_bearer_" + id, stored); });
}

}  // namespace

void draw_account_tabs(py::Object crud, py::Object tabs, py::Object row) {
  std::optional<Id> id = py::as_int(py::call_method(row, "get", {"id"}));
  if (!id || *id == 0) return;
  Account account{*id, py::text_or_empty(py::call_method(row, "get", {"Full name"})),
                  py::text_or_empty(py::call_method(row, "get", {"Type"}))};
  db::Db db = browser::Browser(crud).db();
  grants::Choices active = grants::users(db, true);

  ui::in(tab(tabs, 1), [&] {
    ui::write("Altere a senha para " + quoted(account.name));
    password_form(account.id);
  });
  ui::in(tab(tabs, 2), [&] { groups_tab(db, account, active); });
  ui::in(tab(tabs, 3), [&] { dashboards_tab(db, account, active); });
  ui::in(tab(tabs, 4), [&] { companies_tab(db, account); });
  ui::in(tab(tabs, 5), [&] { api_tab(account); });
}

void password_form(long long account) {
  std::string id = std::to_string(account);
  ui::in(ui::element("form", {"informarsenhausuario" + id}), [&] {
    py::Object first = ui::text_input("Informe a senha", {{"type", "password"}});
    py::Object second = ui::text_input("Repita a senha", {{"type", "password"}});
    if (!py::truth(ui::element("form_submit_button", {":material/save:"}))) return;
    std::string password = py::text_or_empty(first);
    if (password != py::text_or_empty(second)) {
      ui::error("Senha divergente");
      return;
    }
    if (password.empty()) {
      ui::error("Informe uma senha");
      return;
    }
    py::Object stored = py::call(py::attribute("utils.library.login", "hashPassword"), {py::str(password)});
    bool written = checked_write(account, rules::Write::password, [&](db::Db& db) {
      db.run("update users set password = :new_password where id = :userid",
             {{"new_password", stored}, {"userid", account}});
      py::call(py::attribute("utils.library.cookie", "end_account_logins"), {py::integer(account)});
      // One's own password, as on the profile: this browser stays signed in on a new login,
      // whose cookie the menu hands over on the next run.
      std::optional<session::User> me = session::user();
      if (me && me->id == account) py::call(py::attribute("utils.library.cookie", "setSessionUser"));
    });
    if (written) ui::rerun();
  });
}

}  // namespace users
