// utils.library.login: the login screen, the first super-administrator, the login lookup and
// the password rule. Login-integration code runs in this module's namespace, so the names
// below are there for it.
#include "python/module.h"
#include "login/accounts.h"
#include "login/password.h"
#include "login/screen.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/page_frame.h"

namespace {

std::string text_argument(py::Handle value, const char* name) {
  if (!py::as_text(value)) py::raise("TypeError", std::string(name) + " must be a text");
  return py::text(value);
}

bool loginAdminExists() { return accounts::installation_set_up(); }

py::Object searchUser(py::Object pUser) { return accounts::search(pUser); }

py::Object createSuperAdmin(py::Object pPassword) {
  accounts::create_superadmin(text_argument(pPassword, "pPassword"));
  return accounts::search(py::str("superadmin"));
}

// The menu's first step on every page: the session user as the account is stored now.
void settleLogin() { page_frame::settle_menu_login(); }

void telaLogin(py::Object userAdminExists) { login_screen::draw(py::truth(userAdminExists)); }

std::string hashPassword(py::Object pPassword) {
  return password::hash(text_argument(pPassword, "pPassword"));
}

bool checkPassword(py::Object pPassword, py::Object pStored) {
  if (!py::as_text(pPassword)) return false;
  // No stored form (NULL) matches nothing, at the cost of a whole check as any other.
  return password::check(py::text(pPassword), py::as_text(pStored) ? py::text(pStored) : "");
}

}  // namespace

QORVA_MODULE(login) {
  module.imports({
      {"streamlit", nullptr, "st"},
      {"hashlib"},
      {"time"},
      {"datetime", "datetime"},
      {"utils.library.param", "get_Param"},
      {"utils.library.db", "Db"},
      {"utils.library.syslog", "savelog"},
      {"utils.library.cookie", "setSessionUser"},
      {"pages.menu", "buscaDashboards"},
      {"pages.menu", "openDash"},
  });
  module.offer("loginAdminExists", &loginAdminExists,
               "Whether the installation has any account: false offers the first start.");
  module.offer("searchUser", &searchUser, "Active accounts whose login equals pUser, ignoring case.",
               py::arg("pUser"));
  module.offer("createSuperAdmin", &createSuperAdmin,
               "Adds the account superadmin with the stored password form; gives its lookup.",
               py::arg("pPassword"));
  module.offer("settleLogin", &settleLogin,
               "Brings the session user in line with the account as stored now (an ended login is "
               "forgotten, a changed type taken over) and leaves the logged-in access check.");
  module.offer("telaLogin", &telaLogin, "Draws the login screen (false: the first-start form).",
               py::arg("userAdminExists", false));
  module.offer("hashPassword", &hashPassword, "The stored form of a password.", py::arg("pPassword"));
  module.offer("checkPassword", &checkPassword, "Whether a typed password matches a stored form.",
               py::arg("pPassword"), py::arg("pStored"));
}
