#include "users/rules.h"

#include <algorithm>

namespace users::rules {
namespace {

bool is_staff(std::string_view type) {
  return type == "admin" || type == "superadmin" || type == "developer";
}

bool is_administrator(std::string_view type) { return type == "admin" || type == "superadmin"; }

// Whether an administrator's own rule admits the account: plain users and their own.
bool managed_by(const Account& actor, const Account& target) {
  return actor.type != "admin" || target.type == "user" || target.id == actor.id;
}

}  // namespace

std::vector<std::string> types_offered(std::string_view session_type) {
  if (session_type == "admin") return {"user", "developer", "admin"};
  return {"user", "developer", "admin", "superadmin"};
}

bool may_edit_accounts(std::string_view session_type) { return is_administrator(session_type); }

std::optional<std::string> refusal(const Account& actor, const std::optional<Account>& target, Write what,
                                   std::string_view new_type) {
  if (!is_staff(actor.type)) return "Sua conta não tem mais acesso a esta página.";
  if (what == Write::record) {
    if (!may_edit_accounts(actor.type)) return "Somente administradores alteram as contas.";
    if (!new_type.empty()) {
      std::vector<std::string> offered = types_offered(actor.type);
      if (std::find(offered.begin(), offered.end(), new_type) == offered.end())
        return "Somente o super administrador cria super administradores.";
    }
  }
  if (!target) return std::nullopt;
  if (what == Write::password && actor.type == "developer" && is_administrator(target->type))
    return "Somente administradores alteram as senhas de um administrador.";
  if (!managed_by(actor, *target))
    return "Esta conta não está mais entre as que você administra: ela não é de um usuário.";
  return std::nullopt;
}

}  // namespace users::rules
