#include "shared/page_frame.h"

#include <optional>

#include "platform/settings.h"
#include "platform/ui.h"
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
    case Admits::all_but_plain_users:
      return !type.empty() && type != "user";
    case Admits::logged_in:
      return true;
  }
  return false;
}

session::User open_page(std::string_view label, Admits admits, Menu where) {
  menu(where);
  if (!label.empty()) session::set("current_dash", label);
  std::optional<session::User> user = session::user();
  if (!user || !admitted(admits, user->type)) refuse(admits);
  return *user;
}

std::optional<std::string> stored_refusal(const db::Db& db, Admits admits) {
  if (std::optional<session::User> user = session::user()) {
    py::Rows stored =
        db.rows("select type from users where id = :id and active is true for share", {{"id", user->id}});
    if (!stored.empty() && admitted(admits, stored.text_at(0, "type"))) return std::nullopt;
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
