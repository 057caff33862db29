// The group page: the groups, and for the selected one its members and its dashboards.
#include "groups/groups.h"

#include <string>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/grants.h"
#include "shared/page_frame.h"

namespace groups {
namespace {

// Tabs are numbered from 0 in caption order, so 1 is "Usuários" and 2 is "Dashboards".
py::Object tab(py::Handle tabs, long long index) {
  return py::call_method(tabs, "__getitem__", {py::integer(index)});
}

py::Object groups_model() {
  using browser::Kind;
  return browser::record_model("UsersGroups",
                               {{"name", Kind::text, nullptr}, {"externalgroup", Kind::text, nullptr}});
}

// The selection handler: `row` is the selected group by caption, {"id": 0} for none.
void draw_group_tabs(py::Object crud, py::Object tabs, py::Object row) {
  // The handler leaves the two edit tabs empty when the id is missing, not a number, or 0.
  std::optional<long long> group = py::as_int(py::call_method(row, "get", {"id"}));
  if (!group || *group == 0) return;
  // The row is keyed by caption, so "Nome" and "id" must stay equal to the captions that draw_page
  // gives the columns.
  std::string name = page_frame::literal(py::text_or_empty(py::call_method(row, "get", {"Nome"})));
  // The id becomes part of the widget keys, "multi_usersgroups7" for group 7, so one group's
  // choices do not carry over to the next selected group.
  std::string id = std::to_string(*group);
  db::Db db = browser::Browser(crud).db();
  // Captures nothing and asks through the connection it is handed, so the same check serves both
  // editors.
  auto admits = [](const db::Db& db) {
    return page_frame::still_admitted(db, page_frame::Admits::admins_and_developers);
  };

  ui::in(tab(tabs, 1), [&] {
    ui::write("Selecione os usuários para \"" + name + "\"");
    // The link rows are those with usersgroups_id fixed to this group; users_id is the side being
    // chosen.
    grants::edit(
        db, {"users_usersgroups", "users_id", {{"usersgroups_id", *group}}}, grants::users(db),
        {.label = "Usuários", .key = "multi_usersgroups" + id, .save_key = "btn_SalvarGruposUsuarios",
         .admits = admits});
  });
  ui::in(tab(tabs, 2), [&] {
    ui::write("Selecione os dashboards para \"" + name + "\"");
    grants::edit(
        db, {"dashboard_security", "dashboard_id", {{"usersgroups_id", *group}}}, grants::dashboards(db),
        {.label = "Dashboards", .key = "multi_usersdashboards" + id, .save_key = "bnt_SalvarDashboards",
         .admits = admits});
  });
}

}  // namespace

void draw_page() {
  session::User me = page_frame::open_page("User Groups");
  ui::header("Grupos de usuários");
  ui::write(
      "Define lista de grupos de usuários e código de integração externo, para vincular aos usuários e "
      "definir "
      "permissões de acesso aos Dashboards");

  browser::Browser groups("usersgroups");
  groups.columns({{"name", "Nome"}, {"id", "id"}});
  groups.order({{"name", "asc"}});
  groups.height(page_frame::grid_height(me.id) - 100);
  groups.form(browser::new_record(groups_model()),
              py::callable("_init_group_console.check_staff_write", &page_frame::check_staff_write));

  py::Object tabs = ui::tabs(py::Value{"Principal", "Usuários", "Dashboards"});
  // The tabs must exist before this, since the handler is bound to them and to the browser; only
  // the row comes with the selection.
  groups.on_select(py::callable("_init_group_console._brwDynType_Selection", &draw_group_tabs,
                                groups.python(), py::List(tabs)));
  // Shown last, once columns, order, form and selection handler are set.
  ui::in(tab(tabs, 0), [&] { groups.show(); });
}

}  // namespace groups
