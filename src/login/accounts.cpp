#include "login/accounts.h"

#include "platform/db.h"
#include "python/values.h"

namespace accounts {

py::Object search(py::Handle login) {
  const std::string columns =
      "select id, login, password, type, fullname, externaluser, dashboarddefault_id from users ";
  // No login holds a nul character, and the database takes none: such a text finds nobody.
  if (py::text(login).find('\0') != std::string::npos) return db::Db().frame(columns + "where false");
  return db::Db().frame(columns + "where active is true and lower(login) = lower(:login)",
                        {{"login", login}});
}

bool installation_set_up() {
  py::Rows found = db::Db().rows("select 1 as found from users limit 1");
  return !found.empty();
}

void create_superadmin(std::string_view stored_password) {
  db::transaction([&](db::Db& db) {
    // Serialises first starts: the second one then sees the first one's account.
    db.run("select pg_advisory_xact_lock(hashtext('qorva.first_superadmin'))");
    db.run(
        "insert into users (login, password, fullname, type) "
        "select :login, :password, 'superadmin', 'superadmin' "
        "where not exists (select 1 from users)",
        {{"login", "superadmin"}, {"password", stored_password}});
  });
}

}  // namespace accounts
