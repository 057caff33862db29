// The dashboard list page: browser and record form, grants of the selected dashboard, and its
// way into the editor, compiling and export; import and compiling all in the side bar.
#include <string>

#include "board_console/board_console.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/browser.h"
#include "shared/dashboard_ids.h"
#include "shared/drafts.h"
#include "shared/grants.h"
#include "shared/page_frame.h"
#include "shared/transfer.h"

namespace board_console {
namespace {

// Serves as both the uploader's widget key and the session entry that import_upload reads, so the
// two must stay the same.
constexpr const char* kUpload = "ImportarJsonDashboards";

// The fields of the record form. The public id is the one field with a check of its own, run by
// dashboard_ids::checked; the two flags start as false and the texts as null.
py::Object dashboard_model() {
  using browser::Kind;
  return browser::record_model(
      "Dashboard", {
                       {"groupname", Kind::text, nullptr, "Grupo"},
                       {"name", Kind::text, nullptr, "Nome"},
                       {"description", Kind::text, nullptr, "Descrição"},
                       {"primarydash", Kind::boolean, false, "Principal"},
                       {"public", Kind::boolean, false, "Público"},
                       {"publicid", Kind::text, nullptr, "Public ID", {}, &dashboard_ids::checked},
                   });
}

// The name, in bold red while the session user has unpublished widget changes in the
// dashboard, in bold orange while only others have (the browser draws "!<..." as markup).
std::string name_column(Id me) {
  // The subquery is left without its closing parenthesis so that each use below can end it: the
  // first closes it at once, the second adds the user's condition first. For user 7 that one ends
  // in "and w.editing and w.users_editing_id = 7)".
  const std::string pending =
      "exists (select 1 from dashboard_widget w where w.dashboard_id = dashboard.id and w.editing";
  return drafts::marked_name_column(
      pending + ")", pending + " and w.users_editing_id = " + std::to_string(me) + ")", "name");
}

// Shows one error per failure, then the counts. A count of zero draws nothing, so an empty result
// leaves the page silent.
void report(const Compiled& result) {
  for (const std::string& failure : result.failures) ui::error(failure);
  if (!result.skipped.empty())
    ui::info(std::to_string(result.skipped.size()) + " dashboard(s) sem widgets mantêm o código instalado.");
  if (result.compiled > 0) ui::success(std::to_string(result.compiled) + " dashboard(s) compilado(s).");
}

// The editor opens on this dashboard: the address names it, and the form reads its widgets.
void open_in_editor(Id dashboard) {
  // The session entries must be set before the switch, because Streamlit ends the current run when
  // it changes page and later lines would not be reached.
  session::set("_init_widget_studio_dashboard", dashboard);
  session::set("force_refresh_widget", true);
  session::set("allWid", nullptr);
  py::Dict query;
  query["id"] = py::str(std::to_string(dashboard));
  ui::switch_page("pages/widget_studio.py", {{"query_params", query}});
}

void draw_transfer_button(browser::Browser& dashboards, Id dashboard) {
  db::Db db = dashboards.db();
  py::Rows row = db.rows("select name, coalesce(publicid, '') as publicid from dashboard where id = :id",
                         {{"id", dashboard}});
  // The column is taken before the early return, so a dashboard without a public id uses up its
  // place in the button row although it gets no button.
  py::Object place = dashboards.next_button_column();
  if (row.empty() || row.text_at(0, "publicid").empty()) return;  // import matches on the public id
  // The file is built on each draw with a selection, not on the click, since the download button
  // needs its content when it is drawn.
  std::string file = transfer::export_line(db, dashboard_kind(), dashboard);
  ui::in(place, [&] {
    ui::download_button(":material/download:", file,
                        {{"file_name", "qorva_dashboard_" + row.text_at(0, "name") + "_" +
                                           row.text_at(0, "publicid") + ".json"},
                         {"mime", "application/json"},
                         {"help", "Download"},
                         {"key", "download_dashboard"},
                         {"width", "stretch"}});
  });
}

// The selection handler: `row` is the selected dashboard by caption, {"id": 0} for none.
void on_select(py::Object crud, py::Object tabs, py::VarArgs args, py::VarKwargs kwargs) {
  // Called without a selection argument there is nothing to draw. The id falls back to 0 when the
  // row has none, and zero, negative or unreadable ids stop at the next check, so everything below
  // works on a positive id.
  if (py::length(args) == 0) return;
  std::optional<Id> dashboard = py::as_int(py::call_method(py::item(args, 0), "get", {"id", 0}));
  if (!dashboard || *dashboard <= 0) return;
  browser::Browser dashboards(crud);
  // Goes into the keys of the grant selectors, for example "multi_dashboardusers12", so that
  // Streamlit keeps a separate choice for each dashboard instead of carrying one over to the next
  // selection.
  const std::string id = std::to_string(*dashboard);

  // The three buttons take their columns in the order of these calls: editor, compile, download.
  // Moving a call moves its button.
  if (ui::button_in(dashboards.next_button_column(), ":material/draw:",
                    {{"key", "btn_open_editor"}, {"help", "Editar widgets"}, {"width", "stretch"}}))
    open_in_editor(*dashboard);
  if (ui::button_in(dashboards.next_button_column(), ":material/deployed_code_update:",
                    {{"key", "btn_compile_dashboard"}, {"help", "Compilar"}, {"width", "stretch"}})) {
    // A single dashboard goes through compile_all as well, so one delivered as stored code is
    // skipped here too and does not have its code replaced.
    report(compile_all({*dashboard}));
    // Compiling clears the unpublished mark that the name column shows, so cached rows would still
    // draw the old colour.
    dashboards.drop_cache();
  }
  draw_transfer_button(dashboards, *dashboard);

  db::Db db = dashboards.db();
  // Names the grant table, its dashboard column and the id. Users and groups are both edited
  // against this same description.
  const grants::ObjectGrants held{"dashboard_security", "dashboard_id", *dashboard};
  // Positions 1 and 2 are the "Usuários" and "Grupos" tabs, in the order in which draw_page
  // creates them.
  ui::in(py::item(tabs, 1), [&] {
    grants::edit_users(
        db, held, grants::users(db),
        {.label = "Usuários", .key = "multi_dashboardusers" + id, .save_key = "btn_SalvarUsuariosDashboard"});
  });
  ui::in(py::item(tabs, 2), [&] {
    grants::edit_groups(
        db, held, grants::groups(db),
        {.label = "Grupos", .key = "multi_dashboardgroups" + id, .save_key = "btn_SalvarGruposDashboard"});
  });
}

// Runs as the uploader's change callback, which Streamlit also calls when the file is removed. The
// session entry is then empty and nothing is imported.
void import_upload(py::Object crud) {
  py::Object upload = session::get(kUpload);
  if (py::is_missing(upload)) return;
  transfer::Result result = transfer::import_file(dashboard_kind(), py::call_method(upload, "getvalue"));
  // The count and the error are looked at separately, so a result that carries both shows both,
  // and the list is reread for whatever was imported.
  if (result.imported > 0) {
    browser::Browser(crud).drop_cache();
    ui::toast(std::to_string(result.imported) + " dashboard(s) importado(s).");
  }
  if (!result.error.empty()) ui::error(result.error);
}

}  // namespace

const drafts::Kind& dashboard_kind() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold on to it.
  static const drafts::Kind kind{
      .table = "dashboard",
      .drafted = {},
      .savepoint_owner = "dashboard_id",
      .dependent = drafts::Dependent{"dashboard_widget", "dashboard_id", {}, "sequence, id"},
      .required_key = "groupname",
      .not_this_kind = "Json não parece ser de um dashboard",
      .check_public_id = &dashboard_ids::refuse_digits,
  };
  return kind;
}

void draw_page() {
  // The user opened here supplies the id for the name colouring and for the grid height further
  // down.
  session::User me = page_frame::open_page("Dashboards");
  ui::header("Dashboards");

  browser::Browser dashboards("dashboard");
  dashboards.columns({{name_column(me.id), "Nome"},
                      {"groupname", "Grupo"},
                      {"description", "Descrição"},
                      {"primarydash", "Principal"},
                      {"public", "Público"},
                      {"publicid", "Public ID"},
                      {"id", "id"}});
  // The id comes last to give dashboards with the same group and name a fixed order between runs.
  dashboards.order({{"groupname", "asc"}, {"name", "asc"}, {"id", "asc"}});
  dashboards.height(page_frame::grid_height(me.id));
  dashboards.form(browser::new_record(dashboard_model()));

  // The click is only noted inside the side bar and acted on after it, so that the messages from
  // report() appear in the main area.
  bool compile_everything = false;
  ui::in(ui::sidebar(), [&] {
    ui::file_uploader("Faça a importação de dashboards.",
                      {{"key", kUpload},
                       {"type", "json"},
                       {"help", "Importe arquivo de dashboards"},
                       {"accept_multiple_files", false},
                       {"on_change", py::callable("_init_board_console.importarJson", &import_upload,
                                                  dashboards.python())}});
    compile_everything = ui::button(":material/deployed_code_update: Compilar todos",
                                    {{"key", "btn_compile_all"}, {"width", "stretch"}});
  });
  if (compile_everything) {
    report(compile_all(every_dashboard()));
    // Dropped before show() runs below, so the list drawn in this same run already reflects the
    // compiling.
    dashboards.drop_cache();
  }

  // The tabs must exist before the list is shown, because the selection handler draws into them.
  // They are bound to it here and arrive as its second argument, after the browser object.
  py::Object tabs = ui::tabs(py::Value{"Principal", "Usuários", "Grupos"});
  dashboards.on_select(py::callable("_init_board_console.brwDashboard_Selection", &on_select,
                                    dashboards.python(), py::List(tabs)));
  // Comes last, once columns, order, form and handler are all set on the browser.
  ui::in(py::item(tabs, 0), [&] { dashboards.show(); });
}

}  // namespace board_console
