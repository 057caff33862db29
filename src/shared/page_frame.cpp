#include "shared/page_frame.h"

#include <optional>

#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/control.h"
#include "python/values.h"

namespace page_frame {
namespace {

bool is_staff(std::string_view type) {
  return type == "admin" || type == "superadmin" || type == "developer";
}

[[noreturn]] void refuse(Admits admits) {
  switch (admits) {
    case Admits::admins_and_developers:
      ui::warning("Ops! Somente administradores e desenvolvedores podem acessar essa página.");
      break;
    case Admits::editor:
      ui::warning("Ops! Permission denied");
      break;
    case Admits::all_but_plain_users:
      ui::error("Ops! Permissão negada");
      break;
    case Admits::logged_in:
      break;
  }
  ui::stop();
}

}  // namespace

void menu(Menu where) {
  py::Object draw = py::attribute("pages.menu", "menu");
  if (where == Menu::sidebar)
    py::call(draw, {"sidebar"});
  else
    py::call(draw);
}

bool admitted(Admits admits, std::string_view type) {
  switch (admits) {
    case Admits::admins_and_developers:
    case Admits::editor:
      return is_staff(type);
    case Admits::all_but_plain_users:  // it stores code that runs for everyone: staff only
      return is_staff(type);
    case Admits::logged_in:
      return true;
  }
  return false;
}

namespace {

// The login's account as stored now: its type; empty when the account is gone or inactive, or
// when the remembered login this session came in by was ended (a ban, a new password).
std::optional<std::string> stored_type(const db::Db& db, long long account, const char* lock) {
  py::Object digest = session::get(login_digest_key);
  py::Rows stored = settings::lookup_with_settings(
      db,
      std::string("select u.type from users u where u.id = :id and u.active is true "
                  " and (cast(:digest as text) is null or exists (select 1 from users_logins l "
                  "      where l.token_digest = :digest and l.users_id = u.id and l.expires_at > now()))") +
          lock,
      {{"id", account}, {"digest", py::as_text(digest) ? digest : py::none()}});
  if (stored.empty()) return std::nullopt;
  return stored.text_at(0, "type");
}

// Whether a page of this rule may still be drawn for the session: asked of the database.
bool page_access_holds(int admits) {
  std::optional<session::User> user = session::user();
  if (!user) return false;
  std::optional<std::string> type = stored_type(db::Db(), user->id, "");
  return type && admitted(static_cast<Admits>(admits), *type);
}

}  // namespace

void forget_login() {
  for (const char* key : {"role", "user_data", login_digest_key, "_dash_permissions"}) session::erase(key);
}

void leave_access_check(py::Object check) {
  py::call(py::attribute("utils.library.access_gate", "install"));
  session::set(access_check_key, std::move(check));
}

void account_as_stored() {
  std::optional<session::User> user = session::user();
  if (!user) return;
  std::optional<std::string> type = stored_type(db::Db(), user->id, "");
  if (!type)
    forget_login();
  else if (*type != user->type)
    py::call_method(session::get("user_data"), "__setitem__", {"type", *type});
}

void settle_menu_login() {
  account_as_stored();
  leave_access_check(py::callable("page_frame.page_access_holds", &page_access_holds,
                                  static_cast<int>(Admits::logged_in)));
}

session::User admit(Admits admits) {
  leave_access_check(py::callable("page_frame.page_access_holds", &page_access_holds, static_cast<int>(admits)));
  std::optional<session::User> user = session::user();
  if (!user || !admitted(admits, user->type)) refuse(admits);
  return *user;
}

session::User open_page(std::string_view label, Admits admits, Menu where) {
  menu(where);
  if (!label.empty()) session::set("current_dash", label);
  return admit(admits);
}

std::optional<std::string> stored_refusal(const db::Db& db, Admits admits) {
  if (std::optional<session::User> user = session::user()) {
    std::optional<std::string> type = stored_type(db, user->id, " for share");
    if (type && admitted(admits, *type)) return std::nullopt;
  }
  return "Sua conta não tem mais acesso a esta página.";
}

bool still_admitted(const db::Db& db, Admits admits) {
  std::optional<std::string> refused = stored_refusal(db, admits);
  if (refused) ui::error(*refused);
  return !refused;
}

void check_staff_write(py::Object, py::Object, py::Object) {
  // The form runs this in its write's transaction: the default connection joins it.
  if (std::optional<std::string> refused = stored_refusal(db::Db(), Admits::admins_and_developers))
    py::raise("PermissionError", *refused);
}

std::string literal(std::string_view text) {
  return py::text(py::call(py::attribute("pages.menu", "literal"), {py::str(text)}));
}

namespace {
constexpr long long unset_grid_height = 300;
// A frame's height is at most 2^32 - 1 pixels, and pages add a little to this one: a larger
// setting (the input takes up to 2^53 - 1) counts as unset, as a negative one does.
constexpr long long largest_grid_height = 2147483647;
}  // namespace

long long grid_height_of(py::Handle value) {
  if (py::is_missing(value)) return unset_grid_height;
  std::optional<long long> pixels;
  py::guard(
      [&] {
        pixels = py::as_int(value);
        if (!pixels) pixels = py::whole(value);
      },
      [](const py::Failure&) {});
  return pixels && *pixels > 0 && *pixels <= largest_grid_height ? *pixels : unset_grid_height;
}

long long grid_height(long long user) {
  return grid_height_of(settings::raw("sys_editor_grid_height_" + std::to_string(user), unset_grid_height));
}

}  // namespace page_frame
