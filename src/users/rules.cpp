#include "users/rules.h"

#include <string>

namespace users::rules {

bool may_set_passwords(std::string_view session_type, std::string_view account_type) {
  if (session_type != "developer") return true;
  return account_type != "admin" && account_type != "superadmin";
}

std::vector<std::string> types_offered(std::string_view session_type) {
  if (session_type == "admin") return {"user", "developer", "admin"};
  return {"user", "developer", "admin", "superadmin"};
}

bool may_edit_accounts(std::string_view session_type) {
  return session_type == "admin" || session_type == "superadmin";
}

}  // namespace users::rules
