// Who the caller is and what the caller may do. Each check is one query on its own database
// object; nothing is kept between calls.
#include <optional>
#include <string>

#include "platform/db.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "restgate/restgate.h"

namespace restgate {
namespace {

// The operations of a table request, by HTTP method, and the grant flag each needs.
struct MethodFlag {
  const char* method;
  const char* flag;
};
constexpr MethodFlag kMethodFlags[] = {
    {"POST", "perform_insert"},
    {"PUT", "perform_update"},
    {"DELETE", "perform_delete"},
    {"GET", "perform_select"},
};

const char* flag_of(py::Handle method) {
  auto text = py::as_text(method);
  if (!text) return nullptr;
  for (const MethodFlag& each : kMethodFlags)
    if (*text == each.method) return each.flag;
  return nullptr;
}

// The grant rows that apply to the caller: an own row, or a row of a group of the caller's; a
// super-administrator passes with any grant row of the object.
std::string grant_joins(const char* object_table, const char* grant_table, const char* object_column) {
  std::string own = std::string(grant_table) + " own";
  std::string group = std::string(grant_table) + " grp";
  return std::string(" from ") + object_table +
         " o join users u on u.login = :login and u.active"
         " left join " +
         own + " on own." + object_column + " = o.id and own.users_id = u.id left join " + group +
         " on grp." + object_column +
         " = o.id and grp.usersgroups_id is not null"
         " left join users_usersgroups m on m.usersgroups_id = grp.usersgroups_id and m.users_id = u.id";
}

constexpr const char* kHolds = "(own.id is not null or m.users_id is not null or u.type = 'superadmin')";

bool any_row(const std::string& sql, const db::Binds& binds) {
  db::Db db;
  py::Object rows = db.frame(sql, binds);
  return py::length(rows) > 0;
}

// The rows of a frame as lists of cells, without going through pandas cell by cell.
py::Object row_lists(py::Handle frame) {
  return py::call_method(
      py::call_method(frame, "to_numpy", {}, {{"dtype", py::attribute("builtins", "object")}}), "tolist");
}

// Whether the caller's grants on the type hold a true flag: the caller's own flag where it
// holds a value, else a group row's flag, which counts for the group's members (and for
// super-administrators).
std::string table_permission_sql(const char* flag) {
  return "select distinct 'SIM' as permissao" +
         grant_joins("dynamictypes", "dynamictypes_security", "dynamictypes_id") +
         " where o.name = :table_name and " + kHolds + " and coalesce(own." + flag +
         ", case when m.users_id is not null or u.type = 'superadmin' then grp." + flag + " end) is true";
}

py::Object login_of(py::Handle current_user) { return py::item(current_user, "email"); }

bool equals(py::Handle a, bool b) {
  return py::truth(py::call(py::attribute("operator", "eq"), {a, py::Value(b)}));
}

}  // namespace

void refuse_credentials() {
  py::Object credentials_exception =
      py::call(py::attribute("fastapi", "HTTPException"), {},
               {{"status_code", py::get(py::attribute("fastapi", "status"), "HTTP_401_UNAUTHORIZED")},
                {"detail", "Could not validate credentials"},
                {"headers", py::make_dict({{"WWW-Authenticate", "Bearer"}})}});
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(credentials_exception.ptr())),
                  credentials_exception.ptr());
  throw py::Error();
}

py::Object get_user(py::Object email, py::Object by_session) {
  if (!py::as_text(email)) py::raise("TypeError", "get_user: email must be a text");
  // The API token verifier is the parameter user_bearer_<id>: read with the account, so a
  // changed or emptied one counts from the next request on.
  db::Db db;
  py::Object rows =
      row_lists(db.frame("select u.id, u.login, u.sessionid, coalesce(p.value, '') as bearer from users u"
                         " left join param p on p.key = 'user_bearer_' || u.id"
                         " where u.login = :login and u.active = true",
                         {{"login", email}}));
  const bool by_token = equals(by_session, false);
  if (!by_token && !equals(by_session, true)) return py::none();
  if (py::length(rows) == 0) refuse_credentials();
  py::Object first = py::item(rows, 0);
  return py::make_dict({{"email", py::item(first, 1)},
                        {"id", py::item(first, 0)},
                        {"password", py::item(first, by_token ? 3 : 2)}});
}

std::optional<long long> permitted_task(py::Handle task_name, py::Handle current_user) {
  if (!py::truth(current_user)) return std::nullopt;
  db::Db db;
  py::Rows rows = db.rows("select o.id" + grant_joins("tasks", "tasks_security", "tasks_id") +
                              " where o.api and o.active and o.name = :task_name and " + kHolds +
                              " order by o.id limit 1",
                          {{"login", login_of(current_user)}, {"task_name", task_name}});
  if (rows.empty()) return std::nullopt;
  return py::as_int(rows.at(0, "id"));
}

bool task_permission(py::Handle task_name, py::Handle current_user) {
  return permitted_task(task_name, current_user).has_value();
}

bool table_permission(py::Handle table_name, py::Handle current_user, py::Handle method) {
  py::Object login = login_of(current_user);
  const char* flag = flag_of(method);
  if (!flag) return false;
  return any_row(table_permission_sql(flag), {{"login", login}, {"table_name", table_name}});
}

TableAccess table_access(py::Handle table_name, py::Handle current_user, py::Handle method,
                         const std::string& quoted_table) {
  py::Object login = login_of(current_user);
  const char* flag = flag_of(method);
  if (!flag) return {};
  if (quoted_table.empty()) return {table_permission(table_name, current_user, method), {}};
  // One round trip: the right, and the names the request may use.
  db::Db db;
  py::Object row = py::item(
      row_lists(db.frame("select exists(" + table_permission_sql(flag) +
                             ") as allowed, array(select attname::text from pg_attribute"
                             " where attrelid = to_regclass(:quoted) and attnum > 0 and not attisdropped"
                             " order by attnum) as columns",
                         {{"login", login}, {"table_name", table_name}, {"quoted", quoted_table}})),
      0);
  TableAccess access{py::truth(py::item(row, 0)), {}};
  for (py::Handle column : py::item(row, 1)) access.columns.push_back(py::text(column));
  return access;
}

py::Object api_doc(py::Handle task_name, py::Handle current_user) {
  std::optional<long long> task = permitted_task(task_name, current_user);
  if (!task) return py::str("");
  py::Object described = py::call(py::attribute("utils.library.tasks", "generate_qorva_task_proc"),
                                  {task_name}, {{"task_id", py::integer(*task)}});
  py::Object items = py::tuple_of(described);
  if (py::length(items) != 6)
    py::raise("ValueError",
              "generate_qorva_task_proc gave " + std::to_string(py::length(items)) + " items, not 6");
  return py::item(items, 5);
}

bool is_superadmin(py::Handle login) {
  return any_row("select 1 from users where login = :login and active = true and type = 'superadmin'",
                 {{"login", login}});
}

}  // namespace restgate
