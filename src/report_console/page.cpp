// The page frame: the report browser, its record form, the import field, and what the
// selected report offers in the browser's button row and the side bar.
#include <string>

#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/control.h"
#include "python/values.h"
#include "report_console/report_console.h"
#include "shared/browser.h"
#include "shared/code_console.h"
#include "shared/page_frame.h"
#include "shared/transfer.h"

namespace report_console {
namespace {

// Session key that carries an import error from the upload callback to draw_page.
constexpr const char* import_error_key = "_report_import_error";

// Describes the fields of the record form. The header and body texts are left out, as they are
// edited in body_editor.
py::Object report_model() {
  using browser::Kind;
  static const std::vector<std::string> orientations{"portrait", "landscape"};
  return browser::record_model("Report", {
                                             {"name", Kind::text, nullptr},
                                             {"title", Kind::text, nullptr},
                                             {"subtitle", Kind::text, nullptr},
                                             {"pageorientation", Kind::choice, "landscape", "", orientations},
                                             {"usedefaultheader", Kind::boolean, true},
                                             {"publicid", Kind::text, nullptr},
                                             {"pagemargim", Kind::integer, nullptr},
                                             {"parameters", Kind::text, nullptr},
                                         });
}

// "Código": the name, in bold red while the session user holds a pending draft of the report,
// in bold orange while someone else does (the browser draws cells written "!<..." as markup).
std::string name_column(long long me) {
  const std::string user = std::to_string(me);
  // Covers both places a draft can live: the report row itself and any of its queries. For user 7
  // the test is users_editing_id = 7 on the report, or a report_datasource row of that report with
  // the same value.
  const std::string mine = "(users_editing_id = " + user +
                           " or exists (select 1 from report_datasource d where d.reportid = report.id"
                           " and d.users_editing_id = " +
                           user + "))";
  return drafts::marked_name_column(drafts::pending_condition(report_kind()), mine, "name");
}

// Counts button places from the right, with 1 as the last: of 6 places, from_right 2 gives index
// 4. The value must lie between 1 and the number of places.
py::Object place_from_right(const browser::Browser& brw, long long from_right) {
  py::Object places = py::get(brw.python(), "_columnsBtn");
  return py::item(places, static_cast<long long>(py::length(places)) - from_right);
}

}  // namespace

// The single description of a report's drafts, shared by the name column, the save point, the
// download and the import. Its column names must match those the editors write as Draft entries,
// and the dependent part ties the queries to their report through reportid.
const drafts::Kind& report_kind() {
  static const drafts::Kind kind{
      .table = "report",
      .drafted = {"parameters", "pageheader", "bodyhtml"},
      .savepoint_owner = "report_id",
      .dependent = drafts::Dependent{"report_datasource", "reportid", {"sqlquery", "parameters"}},
      .required_key = "bodyhtml",
      .not_this_kind = "Json não parece ser de um relatório",
  };
  return kind;
}

// Gives 0 when there is no session user.
long long user_id() {
  std::optional<session::User> me = session::user();
  return me ? me->id : 0;
}

// Sets up the whole browser first and shows it last, since columns, order, form and selection
// callback must be known by then.
void draw_page() {
  session::User me = page_frame::open_page("Relatórios");
  ui::header("Relatórios");
  // A failed import's error stays while its file is in the upload field.
  if (py::is_missing(session::get("ImportarJson"))) session::erase(import_error_key);
  if (session::has(import_error_key)) ui::error(py::text(session::get(import_error_key)));

  browser::Browser reports("report");
  reports.columns(
      {{name_column(me.id), "Código"},
       {"title", "Titulo"},
       {"subtitle", "Subtitulo"},
       {"pageorientation", "Orientação"},
       {"usedefaultheader", "Default Header"},
       {drafts::current("parameters"), "Param"},
       {"date_last_edit", "Last Edit"},
       {"(select fullname from users where users.id = report.users_editing_id)", "User Last Edit"},
       {"publicid", "Public ID"},
       {"name", "Name"},
       {"id", "id"}});
  // The id settles the order of reports with equal names.
  reports.order({{"name", "asc"}, {"id", "asc"}});
  reports.form(browser::new_record(report_model()));
  reports.on_select(py::callable("_init_report_console.brwDynType_Selection", &on_select, reports.python()));

  // Streamlit runs an on_change callback before the page script, so an error stored by
  // import_upload is already there when draw_page looks for it in the same run.
  ui::in(ui::sidebar(), [&] {
    ui::file_uploader(
        "Faça a importação de relatórios.",
        {{"key", "ImportarJson"},
         {"type", "json"},
         {"help", "Importe arquivo de relatórios"},
         {"accept_multiple_files", false},
         {"on_change", py::callable("_init_report_console.importarJson", &import_upload, reports.python())}});
  });
  reports.show();
}

// Runs for the row selected in the browser and fills its button places. The row is keyed by the
// labels given in draw_page, hence "Name" with a capital; renaming a label there means changing
// the lookups here.
void on_select(py::Object crud, py::VarArgs args, py::VarKwargs kwargs) {
  if (py::length(args) == 0) return;
  py::Object row = py::item(args, 0);
  long long id = py::as_int(py::call_method(row, "get", {"id", 0})).value_or(0);
  // A row without a usable id gets no buttons.
  if (id <= 0) return;
  browser::Browser brw(crud);
  const std::string name = py::text_or_empty(py::call_method(row, "get", {"Name"}));

  // The key strings at the end repeat the widget keys built in the editors, such as "parameters+5"
  // and "bodyhtml5" for report 5, so a key changed in one place must be changed in the other.
  code_console::dialogs(
      py::callable("_init_report_console.openSavePoints", &savepoints_dialog, crud, py::integer(id)),
      py::callable("_init_report_console.proc_report_edit", &edit_dialog, crud, row), "Report",
      brw.next_button_column(),
      {"parameters+" + std::to_string(id), "connectionssqlquery_" + std::to_string(id),
       "pageheader" + std::to_string(id), "bodyhtml" + std::to_string(id)});
  py::call(py::attribute("pages.menu", "hotkey"));

  // The test print shows the drafts without touching run_test_mode, which the dashboards read.
  if (ui::button_in(brw.next_button_column(),
                    ":material/print:", {{"key", "btn_print"}, {"help", "Print"}, {"width", "stretch"}}))
    py::call(py::attribute("utils.library.reportengine", "viewReport"), {name, py::Dict(), true});

  // The commit must come before the rerun, which does not return. The cache is dropped so that the
  // browser reads the committed state.
  if (code_console::save_point_pressed(place_from_right(brw, 2), "ssabepoint")) {
    brw.drop_cache();
    session::set("run_test_mode", false);
    drafts::commit(report_kind(), id, user_id());
    ui::rerun();
  }

  code_console::download_button(place_from_right(brw, 1), brw.db(), report_kind(), id,
                                "qorva_report_" + name + ".json", "download_report");
}

void import_upload(py::Object crud) {
  session::erase(import_error_key);
  py::Object upload = session::get("ImportarJson");
  // Removing the file from the field also triggers this callback; the old error is erased by then
  // and nothing is imported.
  if (py::is_missing(upload)) return;
  transfer::Result result = transfer::import_file(report_kind(), py::call_method(upload, "getvalue"));
  browser::Browser brw(crud);
  // Checked apart from the error below, so a result that has both imported reports and an error
  // refreshes the list and shows the message.
  if (result.imported > 0) brw.drop_cache();
  // The page draws as usual after the callback, with the error above the browser.
  if (!result.error.empty()) session::set(import_error_key, result.error);
}

// Offers the two views and draws the chosen one.
void edit_dialog(py::Object crud, py::Object row) {
  long long id = py::as_int(py::call_method(row, "get", {"id", 0})).value_or(0);
  py::Object view = ui::element(
      "segmented_control", {"opcoes", py::Value{"Parameters & Querys", "Report Body"}},
      {{"label_visibility", "collapsed"}, {"selection_mode", "single"}, {"default", "Parameters & Querys"}});
  std::string chosen = py::text_or_empty(view);
  // The labels are compared as text, so they must stay equal to the options above. A cleared
  // choice becomes "" and draws neither view.
  if (chosen == "Parameters & Querys") query_editor(crud, id);
  if (chosen == "Report Body") body_editor(crud, id);
}

}  // namespace report_console
