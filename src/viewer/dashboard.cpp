#include "viewer/dashboard.h"

#include <algorithm>

#include "platform/db.h"
#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/values.h"
#include "python/callable.h"
#include "shared/dashboard_ids.h"
#include "shared/page_frame.h"

namespace viewer {
namespace {

long long as_integer(py::Handle value) {
  if (auto i = py::as_int(value)) return *i;
  return py::whole(value);
}

// The rows an address names: a run of digits is the id, then (an older row's) public id; any
// other text the public id.
py::Rows named_rows(const db::Db& db, py::Handle id, const std::string& text) {
  if (dashboard_ids::digits_only(text)) {  // as a number: a long run of digits finds nothing
    py::Rows by_id =
        db.rows("select * from dashboard where name not ilike '#%' and  id = :id",
                db::Binds({{"id", py::call(py::attribute("builtins", "int"), {py::str(text)})}}));
    if (!by_id.empty()) return by_id;
  }
  if (text.find('\0') != std::string::npos)  // no public id holds one, and the database takes none
    return db.rows("select * from dashboard where false");
  return db.rows("select * from dashboard where name not ilike '#%' and publicid = :id order by id limit 1",
                 db::Binds({{"id", id}}));
}

}  // namespace

py::Object load_dashboard(py::Handle id) {
  py::Rows rows = named_rows(db::Db(), id, py::text(id));
  if (rows.empty()) {
    ui::error("Dashboard não localizado");
    return py::none();
  }
  return py::call(py::attribute("streamlit.util", "AttributeDictionary"), {rows.record(0)});
}

std::string row_cache_key(std::string_view requested_id) {
  return "dashboardcache_row_" + std::string(requested_id);
}

std::string code_cache_key(std::string_view id) { return "dashboardcache_code_" + std::string(id); }

py::Object column(py::Handle row, const char* name) {
  if (py::is_dict(row)) {
    py::Object value = py::call_method(row, "get", {name});
    return py::is_missing(value) ? py::none() : value;
  }
  py::Object value = py::get(row, name, nullptr);
  return py::is_missing(value) ? py::none() : value;
}

std::string column_text(py::Handle row, const char* name) {
  py::Object value = column(row, name);
  return value.is_none() ? std::string() : py::text(value);
}

bool is_public(py::Handle row) {
  py::Object value = column(row, "public");
  return !value.is_none() && py::truth(value);
}

std::string state_id(py::Handle row) {
  std::string publicid = column_text(row, "publicid");
  return publicid.empty() ? column_text(row, "id") : publicid;
}

long long numeric_id(py::Handle row) { return as_integer(column(row, "id")); }

namespace {

// What is true now of the session's login and this dashboard: one query by primary keys and
// the grant indexes, on every run.
struct Standing {
  bool found = false;      // the dashboard still exists
  bool is_public = false;  // as stored now, not as the cached row says
  bool signed_in = false;  // the login's account is active and its remembered login not ended
  bool granted = false;
  std::string type;  // the account's type as stored now, when signed in
};

// The session user's type is the stored one from here on: every staff decision of the run (the
// test run, the side bar's staff buttons, the report dialog's test print) reads it.
void keep_type(const Standing& now) {
  std::optional<session::User> user = session::user();
  if (!user || !now.signed_in || now.type == user->type) return;
  py::call_method(session::get("user_data"), "__setitem__", {"type", now.type});
}

Standing standing(long long dashboard) {
  std::optional<session::User> user = session::user();
  py::Object digest = session::get(page_frame::login_digest_key);
  py::Rows rows = settings::lookup_with_settings(
      db::Db(),
      "select d.public is true as public, u.id is not null as signed_in, u.type, "
      " (u.type = 'superadmin' "
      "  or exists (select 1 from dashboard_security s where s.dashboard_id = d.id and s.users_id = u.id) "
      "  or exists (select 1 from dashboard_security s join users_usersgroups m "
      "             on m.usersgroups_id = s.usersgroups_id where s.dashboard_id = d.id and m.users_id = u.id)"
      " ) is true as granted "
      "from dashboard d left join users u on u.id = :user and u.active is true "
      " and (cast(:digest as text) is null or exists (select 1 from users_logins l "
      "      where l.token_digest = :digest and l.users_id = u.id and l.expires_at > now())) "
      "where d.id = :dashboard",
      {{"user", user ? user->id : -1},
       {"digest", py::as_text(digest) ? digest : py::none()},
       {"dashboard", dashboard}});
  if (rows.empty()) return {};
  bool signed_in = user && py::truth(rows.at(0, "signed_in"));
  return {true, py::truth(rows.at(0, "public")), signed_in, py::truth(rows.at(0, "granted")),
          signed_in ? rows.text_at(0, "type") : std::string()};
}

// The session's access check while the dashboard is open: what the run below would grant,
// asked again before a callback and a fragment's own rerun.
bool dashboard_access_holds(long long dashboard) {
  Standing now = standing(dashboard);
  keep_type(now);
  bool logged_in = session::has("role");
  return now.found && (!logged_in || now.signed_in) && (now.is_public || (logged_in && now.granted));
}

// The dashboards of the check: the page's own, then each dialog dashboard opened over it.
constexpr const char* checked_dashboards_key = "_access_dashboards";

bool dashboards_access_hold() {
  py::Object ids = session::get(checked_dashboards_key);
  if (!py::is_list(ids)) return false;
  for (py::Handle id : ids)
    if (!dashboard_access_holds(*py::as_int(id))) return false;
  return true;
}

}  // namespace

void leave_access_check(py::Handle row) {
  py::List ids;
  ids.append(py::integer(numeric_id(row)));
  session::set(checked_dashboards_key, ids);
  page_frame::leave_access_check(py::callable("viewer.dashboards_access_hold", &dashboards_access_hold));
}

void also_check(py::Handle row) {
  py::Object ids = session::get(checked_dashboards_key);
  if (!py::is_list(ids)) return;  // no dashboard page around it: its page's check stands
  py::Object id = py::integer(numeric_id(row));
  if (!py::truth(py::call_method(ids, "__contains__", {id}))) py::call_method(ids, "append", {id});
}

Access access_to(py::Handle row, py::Object* permissions) {
  long long dashboard = numeric_id(row);
  Standing now = standing(dashboard);
  // A dashboard gone says nothing of the account: the tab is refused, the login stays.
  if (!now.found) return Access::refused;
  // The session user of an account deactivated, deleted or logged out elsewhere (a ban, a new
  // password) ends here: the session is a visitor's from now on.
  if (session::has("role") && !now.signed_in) page_frame::forget_login();
  keep_type(now);
  if (now.is_public) return Access::granted;
  if (!session::has("role")) return Access::needs_login;
  // The list of the menu is reloaded when it disagrees with what is true now.
  if (!session::has("_dash_permissions") || !now.granted)
    py::call(py::attribute("pages.menu", "buscaDashboards"));
  if (permissions) *permissions = session::get("_dash_permissions");
  return now.granted ? Access::granted : Access::refused;
}

}  // namespace viewer
