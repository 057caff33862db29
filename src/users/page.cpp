#include <string>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/page_frame.h"
#include "users/rules.h"
#include "users/stored_rule.h"
#include "users/tabs.h"
#include "users/users.h"

namespace users {
namespace {

py::Object users_model(std::string_view session_type) {
  using browser::Kind;
  return browser::record_model("Users",
                               {
                                   {"login", Kind::email, ""},
                                   {"type", Kind::choice, "user", "", rules::types_offered(session_type)},
                                   {"fullname", Kind::text, ""},
                                   {"externaluser", Kind::text, ""},
                                   {"active", Kind::boolean, nullptr},
                               });
}

py::Object tab(py::Handle tabs, long long index) {
  return py::call_method(tabs, "__getitem__", {py::integer(index)});
}

}  // namespace

void draw_page() {
  session::User me = page_frame::open_page("Users");
  ui::header("Usuários");
  ui::write("Define lista de usuários de acesso e código de integração externo");

  browser::Browser accounts("users");
  accounts.columns({{"login", "Login"},
                    {"fullname", "Full name"},
                    {"externaluser", "ID Usuário Externo"},
                    {"type", "Type"},
                    {"active", "Active"},
                    {"id", "id"}});
  // An administrator manages the plain users, and their own account, found by id: a login can
  // be changed to anyone's on the profile page.
  if (me.type == "admin") accounts.where(" where (type = 'user' or id = :own_id)", {{"own_id", me.id}});
  accounts.order({{"login", "asc"}});
  bool edits = rules::may_edit_accounts(me.type);
  accounts.buttons({.add = edits, .update = edits, .remove = edits});
  accounts.height(page_frame::grid_height(me.id) - 100);
  accounts.form(browser::new_record(users_model(me.type)),
                py::callable("_user_console.check_record_write", &check_record_write));

  py::Object tabs = ui::tabs(
      py::Value{"Principal", "Informar senha", "Grupos de usuários", "Dashboards", "Empresas", "API"});
  accounts.on_select(py::callable("_init_user_console._brwDynType_Selection", &draw_account_tabs,
                                  accounts.python(), py::List(tabs)));
  ui::in(tab(tabs, 0), [&] { accounts.show(); });
}

}  // namespace users
