#include "users/stored_rule.h"

#include "platform/session.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/classes.h"
#include "python/values.h"

namespace users {
namespace {

std::optional<rules::Account> account_in(const py::Rows& rows, long long id) {
  for (size_t row = 0; row < rows.size(); ++row)
    if (py::as_int(rows.at(row, "id")) == id) return rules::Account{id, rows.text_at(row, "type")};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> stored_refusal(const db::Db& db, std::optional<long long> target,
                                          rules::Write what, std::string_view new_type) {
  std::optional<session::User> me = session::user();
  if (!me) return "Sua conta não tem mais acesso a esta página.";
  // For share: a promotion committed meanwhile waits for this write, or this write sees it.
  py::Rows rows = db.rows(
      "select id, type from users where (id = :actor and active is true) or id = :target "
      "order by id for share",
      {{"actor", me->id}, {"target", target.value_or(me->id)}});
  std::optional<rules::Account> actor = account_in(rows, me->id);
  if (!actor) return "Sua conta não tem mais acesso a esta página.";
  std::optional<rules::Account> stored;
  if (target) {
    stored = account_in(rows, *target);
    if (!stored) return "Usuário não encontrado";
  }
  return rules::refusal(*actor, stored, what, new_type);
}

bool checked_write(long long target, rules::Write what, py::FunctionRef<void(db::Db&)> write) {
  std::optional<std::string> refused;
  db::transaction([&](db::Db& db) {
    refused = stored_refusal(db, target, what);
    if (!refused) write(db);
  });
  if (refused) ui::error(*refused);
  return !refused;
}

void check_record_write(py::Object mode, py::Object values, py::Object where) {
  std::string name = py::text(mode);
  std::optional<long long> target;
  if (name != "CREATION") target = py::as_int(py::call_method(where, "get", {"id"}));
  std::string new_type;
  if (name != "DELETE" && py::is_dict(values))
    new_type = py::text_or_empty(py::call_method(values, "get", {"type"}));
  // The form runs this in its write's transaction: the default connection joins it.
  std::optional<std::string> refused = stored_refusal(db::Db(), target, rules::Write::record, new_type);
  if (refused) py::raise("PermissionError", *refused);
  // A deactivated account keeps no remembered login: reactivating it asks for a login again.
  if (name == "UPDATE" && target && py::is_dict(values) &&
      !py::truth(py::call_method(values, "get", {"active", true})))
    py::call(py::attribute("utils.library.cookie", "end_account_logins"), {py::integer(*target)});
}

}  // namespace users
