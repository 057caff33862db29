// The helper panel beside the widget form: a colour picker, the help of the kind being edited,
// the dashboard's widgets, the tables of any connection, the dashboards, reports and active
// tasks, and snippets to copy. A fragment: its own controls rerun it alone.
#include "platform/db.h"
#include "platform/db_tables.h"
#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "shared/embedded.h"
#include "shared/page_frame.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

// The dashboard's widgets that are not commented out: kind, the parameter that says most about
// it, and its container. Parameters that are no JSON read as none.
constexpr const char* kWidgets =
    "select name  Widget ,type, coalesce(p->>'tabs', p->>'spec', case when type = 'def' then "
    "array_to_string(array[p->>'args',p->>'kwargs'],',') when type in ('call_report','call_def','call_task') "
    "then "
    "p->>'name' else   '' end ) spec, masterwidget||coalesce('['||masterwidgetindex||']','') master from "
    "(select *, qorva_json_object(widgetcode) "
    "p "
    "from dashboard_widget where dashboard_id = :dashid and name not ilike '#%') w order by sequence";

// One section of the panel: a table, what to read from it and how to sort it. Conditions map a
// column to the value it must have; without an order, db::select gets None.
struct Listing {
  const char* label;
  const char* table;
  std::vector<std::pair<const char*, const char*>> columns;  // column, caption
  std::vector<std::pair<const char*, const char*>> conditions;
  std::vector<std::pair<const char*, const char*>> order;
};

// A Python dict keeps insertion order, so columns appear, and sort keys apply, in the order
// written in the listing.
py::Dict dict_of(const std::vector<std::pair<const char*, const char*>>& items) {
  py::Dict dict;
  for (const auto& [key, value] : items) dict[key] = py::str(value);
  return dict;
}

void draw_table(py::Handle frame) {
  ui::element("dataframe", {frame}, {{"width", "stretch"}, {"hide_index", true}});
}

// Shows what failed in place of the section, so the rest of the panel still draws.
void section(const char* label, py::FunctionRef<void()> body) {
  // The guard sits inside the expander, so the message appears where the content would have been.
  // Parts already drawn before the failure remain.
  ui::in(ui::expander(label),
         [&] { py::guard(body, [](const py::Failure& failure) { ui::error(failure.message); }); });
}

py::Object connection_names() {
  py::List names;
  // A secrets file without connections offers none.
  py::guard(
      [&] {
        // Names are added one at a time to a list made outside the guard, so a failure still
        // returns a usable list, and the selectbox lets the user type a connection.
        for (const std::string& name : db::connection_names()) names.append(py::str(name));
      },
      [](const py::Failure&) {});
  return names;
}

// Asks the same Python function twice: with no table for the choices of the second selectbox, then
// with the chosen table for its columns.
void draw_tables() {
  py::Object metadata = py::attribute("utils.library.util", "getTableMetadata");
  py::Object connection = ui::selectbox(
      "Conexão", connection_names(),
      {{"placeholder", "Selecione a conexão"}, {"key", "conexao"}, {"accept_new_options", true}});
  py::Object tables = py::List();
  std::string problem;
  // Caught here and not left to section, so that the table selectbox is still drawn, with an empty
  // list, and the user can pick another connection.
  if (!py::guard(
          [&] {
            tables = py::call(metadata, {connection, nullptr});
          },
          [&](const py::Failure& failure) { problem = failure.message; }))
    ui::error(problem);
  py::Object table = ui::selectbox("Tables", tables, {{"index", nullptr}, {"key", "tabelas"}});
  // Nothing is selected at first, as the index is null, so the column query waits for a choice.
  if (!py::truth(table)) return;
  ui::element("dataframe", {py::call(metadata, {connection, table})},
              {{"width", "stretch"},
               {"hide_index", true},
               {"column_order", py::Value{"name", "type", "comment"}},
               {"key", "colunstabela"}});
}

void draw_snippets() {
  const std::string_view fixed_before[] = {
      "get_Param(name,defaultvalue=None)",
      "set_Param(name,value)",
      qorva::embedded::file("cell_renderer.js"),
      "openDash(id)",
      "run_report(name,user,returntype=Literal['bytes|base64'],kwargs)",
      "run_qorva_task(task_name,source='app',kwargs)",
      "DF:df_name # = on datasource is equal of df_name['id']",
      "_DF_ #= on format_function is equal of lambda x: df_name.loc[df_name['id']==x,'label'].values[0]",
      "DATE:9999/99/99 # date mask for date_input field. 9 = actual date, +X to increase Y/M/D, -X to "
      "decrease, "
      "0-9 to fixed Y/M/D. Ex DATE:9999/-1/01 = first day of previous month.",
  };
  for (std::string_view snippet : fixed_before) ui::element("code", {snippet});
  // What the session user's record offers, as code reads it.
  py::Object state = session::state();
  // Shows key names, not values: a dict under "user_x" with the keys a and b reads
  // st.session_state.user_x[dict_keys(['a', 'b'])]. Entries without a keys attribute, such as
  // plain texts or numbers, are passed over.
  for (py::Handle key : py::call_method(state, "keys")) {
    std::string name = py::text(key);
    if (!name.starts_with("user_")) continue;
    py::Object value = py::item(state, py::Value(key));
    if (!py::has(value, "keys")) continue;
    ui::element("code", {"st.session_state." + name + "[" + py::text(py::call_method(value, "keys")) + "]"});
  }
  ui::element("code", {qorva::embedded::file("pie_chart.txt")});
  ui::element("code", {qorva::embedded::file("bar_chart.txt")});
}

// Runs again by itself when one of its controls changes, without the rest of the page. It
// therefore takes no Page: user, help text and dashboard id come from the session, and the
// database handle is its own.
void proc_wizard() {
  std::optional<session::User> me = session::user();
  // Without a session user the height is looked up for id 0. The panel is 50 taller than the grid
  // height: 600 gives 650.
  py::Object panel = ui::container({{"height", page_frame::grid_height(me ? me->id : 0) + 50}});
  ui::in(panel, [&] {
    ui::element("color_picker", {"Selecione uma cor"}, {{"key", "cor_form"}});
    py::Object help = session::get("help_of_widget");
    // Both an absent help and an empty one leave the expander out.
    if (!py::is_missing(help) && py::truth(help))
      ui::in(ui::expander(":material/folder_open: Help", {{"expanded", false}}),
             [&] { ui::element("code", {help}); });

    db::Db db;
    py::Object widgets = db.frame(kWidgets, {{"dashid", session::get("dashboardideditor")}});
    ui::in(ui::expander(":material/folder_open: Widgets"), [&] { draw_table(widgets); });
    section(":material/folder_open: DB Tables", [&] { draw_tables(); });

    // The captions on the right become the headings of the table. Only the tasks carry a
    // condition, and they come in the order the database returns.
    const Listing listings[] = {
        {":material/folder_open: Dashboards",
         "dashboard",
         {{"groupname", "Group"}, {"name", "Name"}, {"publicid", "Public ID"}, {"id", "ID"}},
         {},
         {{"groupname", "asc"}, {"name", "asc"}}},
        {":material/folder_open: Reports",
         "report",
         {{"name", "Name"}, {"parameters", "Param"}},
         {},
         {{"name", "asc"}}},
        {":material/folder_open: Tasks",
         "tasks",
         {{"name", "Name"}, {"parameters", "Param"}},
         {{"active", "True"}},
         {}},
    };
    for (const Listing& listing : listings) {
      section(listing.label, [&] {
        // An empty order becomes None, not an empty dict. The read happens inside the section, so
        // a table that cannot be read costs only its own expander.
        py::Object order = listing.order.empty() ? py::none() : py::Object(dict_of(listing.order));
        draw_table(
            db::select(db, listing.table, dict_of(listing.columns), dict_of(listing.conditions), order));
      });
    }
    ui::in(ui::expander(":material/folder_open: Wizards"), [&] { draw_snippets(); });
  });
}

}  // namespace

// Draws into the work area that draw_browser creates, so it has to run after it, and the work
// weights must give at least three columns whenever the panel is on.
void draw_helper(Page& page) {
  // Compares with True by Python's ==, not by truth: a missing setting or a text such as "yes"
  // keeps the panel away, though the text alone would count as true.
  if (!py::truth(py::call(py::attribute("operator", "eq"),
                          {session::get("form_widget_exibir_barra_lateral"), true})))
    return;
  // widgetSelected stores id 0 when no row is selected, so the panel shows only beside an existing
  // widget.
  if (selection().id <= 0) return;
  ui::in(py::item(page.work_area, 2),
         [&] { py::call(ui::fragment(py::callable("_init_widget_studio.proc_wizard", &proc_wizard))); });
}

}  // namespace workspace
