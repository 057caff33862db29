// The widget browser: the dashboard's widgets in sequence, with their kind as an icon and their
// label as markup that shows the indent, the condition, the editing mark and the container.
// The database writes the cells in the browser's own query; the page does no work per row.
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/values.h"
#include "widget_studio/workspace.h"
#include "widget_studio/workspace_icons.h"

namespace workspace {
namespace {

// draw_filters offers the name as a pill and shows the icon for it; browser_condition looks the
// row up by that name and pastes its condition into the query. The text of a condition is SQL as
// it stands, with nothing bound to it.
struct Category {
  const char* name;
  const char* icon;
  const char* condition;  // on the widget's type; none for "#Commented"
};
// The order here is the order of the pills. Chosen conditions are joined with "or", so picking SQL
// and Grids shows widgets of either kind.
constexpr Category kCategories[] = {
    {"Container", ":material/border_all:",
     " type in "
     "('columns','tabs','container','empty','expander','popover','divider','form','markdown','title',"
     "'header','subheader','write')"},
    {"Inputs", ":material/keyboard:",
     " (type ilike '%input%' or type in "
     "('text_area','st_searchbox','file_uploader','selectbox','multiselect',"
     "'button','checkbox','select_slider','spinner','radio','download_button','progress','slider','pills',"
     "'segmented_control') )"},
    {"SQL", ":material/database:", "  (type ilike 'Db%' or type in ('sql','dynamicdata') ) "},
    {"Grids", ":material/table:", "  type in ('dataframe','table','data_editor','AgGrid')  "},
    {"Code", ":material/code:", " (type ilike 'call_%' or type in ('python','def') )"},
    {"Chart",
     ":material/bar_chart:", " (type ilike '%chart' or type ilike 'metric' or type ilike 'st_metric' ) "},
    {"Mídia", ":material/photo_camera:",
     " (type in ('image','video','audio','audio_input','balloons','snow','feedback') ) "},
    {"#Commented", ":material/numbers:", nullptr},
    {"All", ":material/disabled_by_default:", " true "},
};
// Has to equal the name in the table above: browser_condition compares the chosen names with it to
// decide whether names starting with "#" may appear.
constexpr const char* kCommented = "#Commented";

// The parameters of a widget; a text that is empty or no JSON reads as no parameters, so one
// broken row does not take the browser with it.
constexpr const char* kParams =
    "qorva_json_object(widgetcode)";

// Gives the SQL text of one parameter, as in qorva_json_object(widgetcode)->>'label', which is
// null where the key is absent. The name goes between the quotes unchanged, so pass only literals
// written in the code.
std::string param(const char* name) { return std::string(kParams) + "->>'" + name + "'"; }

// & < > " as character references, inside the query.
std::string escaped(const std::string& expression) {
  // The ampersand goes first. "a<b" becomes "a&lt;b"; were "<" replaced before "&", the new
  // ampersand would be escaped again and the page would show "&lt;" as text.
  return "replace(replace(replace(replace(" + expression +
         ",'&','&amp;'),'<','&lt;'),'>','&gt;'),'\"','&quot;')";
}

// Turns the icon table into a SQL literal, doubling each single quote so that none ends the
// literal early. The cast to jsonb lets the query look icons up with ->>, by a fixed key or by the
// row's own type.
std::string icons_literal() {
  std::string text = "'";
  for (char c : icons::json()) {
    text += c;
    if (c == '\'') text += '\'';
  }
  return text + "'::jsonb";
}

// "!", the code mark of a widget with code before it, its kind's icon, the code mark of code
// after it, and its sequence.
std::string kind_column() {
  // The icon falls back in steps: the one stored for the exact type, then 'graph' for a type
  // ending in "chart" after at least one more character, then 'others'. Parameters and sequence
  // are coalesced to '' because one null operand of || would make the whole cell null.
  const std::string icons = icons_literal();
  return "'!'||case when coalesce((" + param("before") + ") ,'')<>'' then " + icons +
         "->>'code' else '' end ::varchar || (coalesce(" + icons +
         "->>type,case when type ilike '%_chart' then " + icons + "->>'graph' else null end ," + icons +
         "->>'others')) ||' '||case when coalesce((" + param("after") + ") ,(" + param("select_function") +
         "), '')<>'' then " + icons + "->>'code' else '' end ::varchar ||coalesce(sequence::varchar,'')";
}

// Yields '' for a null value, so a widget without this parameter keeps the rest of its label. The
// value is tested raw and escaped only where it is written.
std::string note(const std::string& value) {
  return "case when " + value + " is not null then ' : <font size=2 color=gray> ( '||" + escaped(value) +
         "||' )</font>' else '' end";
}

// The label (or name) with the indent, the condition as a red arrow's tooltip, red or orange
// while someone's edit is unpublished, and the container path and notes in grey.
std::string label_column(Id me) {
  // A bare argument list, not an expression: it is put inside coalesce( ) twice, once alone for
  // the text and once with '' at the end for the test whether there is a label.
  const std::string label_or_title = "(" + param("label") + ")::varchar,(" + param("title") + ")::varchar";
  const std::string label = "coalesce(" + label_or_title + ")";
  const std::string has_label = "coalesce(" + label_or_title + ",'') <>''";
  const std::string name = "coalesce(name,'')";
  const std::string container = escaped("masterwidget");
  // An unfinished case: each use below adds its own else value and "end". With a label, container
  // "box" and index 2 give "box[2]." before the name, and no index gives "box."; without a label
  // the same rows give "box[2]." and "box".
  const std::string index =
      "case when masterwidget<>'sidebar' and masterwidgetindex is not null then '['||"
      "masterwidgetindex||'].' else ";
  // Each indent level adds two hard spaces. The user's id is a number written into the text, so
  // nothing needs binding; a row in editing whose users_editing_id is another id, or null, turns
  // orange. The texts taken from the row pass through escaped() because the cell is markup.
  return "'!<b>'||repeat('&nbsp;&nbsp;',coalesce(indent,0))"
         "||case when coalesce(condition,'')<>'' then '<font color=red title=\"'||" +
         escaped("condition") +
         "||'\">→&nbsp;&nbsp;&nbsp;</font>' else '' end"
         "||case when editing then case when users_editing_id = " +
         std::to_string(me) +
         " then '<font color=red>' else '<font color=orange>' end else '' end"
         "||" +
         escaped("case when " + has_label + " then " + label + " else " + name + " end") +
         "||'</font></b>'"
         "||case when " +
         has_label + " then case when coalesce(masterwidget,'')<>'' then ' : <font size=2 color=gray>'||" +
         container + "||" + index + "'.' end||" + escaped(name) +
         "||'</font>' else ' : <font size=2 color=gray>'||" + escaped(name) +
         "||'</font>' end"
         " else case when coalesce(masterwidget,'')<>'' then ' : <font size=2 color=gray>'||" +
         container + "||" + index +
         "'' end||'</font>' else '' end end"
         "||" +
         note(param("data")) + "||" + note(param("options")) + "||case when type ilike 'Db%' then " +
         note(param("pdatabase")) + " else '' end";
}

// Pairs of SQL expression and caption. widgetSelected reads the selected row by the captions "id",
// "Seq" and "Ident", so renaming one here breaks the selection there. The extra column can stand
// in front because nothing reads by position.
std::vector<browser::Column> browser_columns(Id me, bool all_dashboards) {
  std::vector<browser::Column> columns;
  if (all_dashboards)
    columns.push_back(
        {"(select groupname||'-'||name||' ('||dashboard_id||')' from dashboard where id = dashboard_id)",
         "Dash"});
  columns.insert(columns.end(),
                 {{kind_column(), "TP"},
                  {label_column(me), "Label"},
                  {"case when coalesce(condition,'')<>'' then condition else '' end ", "Condition"},
                  {"coalesce(masterwidget,'')", "Container"},
                  {"name", "Name"},
                  {"coalesce(masterwidgetindex::varchar,'')", "Cont Ind"},
                  {"type", "Type"},
                  {"indent", "Ident"},
                  {"to_char(date_last_edit,'DD/MM/YY HH24:MI:SS')", "Last Edit"},
                  {"(select fullname from users where id = users_editing_id)", "User Last Edit"},
                  {"sequence", "Seq"},
                  {"id", "id"}});
  return columns;
}

// Callbacks of the search box and of the pills, and the pills' format function.
void pesquisa_widget() {
  // Streamlit drops the state of a widget that a run does not draw, so the text is copied to a key
  // no widget owns; draw_filters puts it back from there.
  session::set("xpesquisarwidget", session::get("pesquisarwidget"));
  session::set("force_refresh_widget", true);
}

// "_filtro_widget" belongs to the pills, "filtro_widget" is the lasting copy. Both have to change
// together, since draw_filters writes the copy over the pills' key on every run.
void on_change_filtro_widget() {
  session::set("force_refresh_widget", true);
  py::Object chosen = session::get("_filtro_widget", py::List());
  // "All" acts as a reset and does not stay selected: it empties both lists and the search box.
  // Setting the widgets' own keys works here because callbacks run before the script draws those
  // widgets.
  if (py::truth(py::call_method(chosen, "__contains__", {"All"}))) {
    session::set("_filtro_widget", py::List());
    session::set("filtro_widget", py::List());
    session::set("pesquisarwidget", "");
  } else {
    session::set("filtro_widget", chosen);
  }
}

// The dict is bound as the first argument, so the pills pass only the category. They show the icon
// while the selected value stays the name.
py::Object category_icon(py::Object icons, py::Object category) {
  return py::str(py::text(py::call_method(icons, "get", {category})));
}

// Tries the value as an integer, then Python's int(), so the text "12" gives 12. A missing value,
// or one int() refuses, gives the fallback instead of an error.
long long integer_of(py::Handle value, long long fallback) {
  if (auto number = py::as_int(value)) return *number;
  py::Object converted = py::none();
  if (!py::is_missing(value))
    py::guard([&] { converted = py::call(py::attribute("builtins", "int"), {value}); },
              [](const py::Failure&) {});
  return py::as_int(converted).value_or(fallback);
}

// The selection handler: the first selected row by caption, {"id": 0} when none.
void widgetSelected(py::Object crud, py::VarArgs args, py::VarKwargs kwargs) {
  // Cleared before the check for arguments, so the former widget and its generated code go away
  // even when the event brings no row.
  session::set("ollama_code", nullptr);
  session::set("widget", nullptr);
  if (py::length(args) == 0) return;
  py::Object row = py::item(args, 0);
  Selection chosen{integer_of(py::call_method(row, "get", {"id", 0}), 0), 0, 1};
  if (chosen.id > 0) {
    // A new widget would follow the selected one: Seq 4 gives 5, and a row without a sequence
    // gives 1.
    chosen.next_sequence = integer_of(py::call_method(row, "get", {"Seq"}), 0) + 1;
    chosen.indent = integer_of(py::call_method(row, "get", {"Ident"}), 0);
  } else {
    // With no row selected the place is after the last row of the grid. draw_browser orders by
    // sequence, so a last Seq of 12 gives 13; rows that the filter hides do not count.
    py::Rows rows(py::get(crud, "_df"));
    if (rows.empty()) {
      select(chosen);
      return;
    }
    chosen.next_sequence = integer_of(rows.at(rows.size() - 1, "Seq"), 0) + 1;
  }
  select(chosen);
}

}  // namespace

// Builds the where text and, only when that text uses :pesquisa, the pattern to bind to it.
// Category names are never pasted: they only pick conditions from the table, and an unknown name
// adds nothing.
Condition browser_condition(Id dashboard, const std::vector<std::string>& categories,
                            std::string_view search) {
  // "*abc" looks for "abc" in every dashboard. draw_browser tests the same prefix to add the
  // "Dash" column.
  const bool all_dashboards = search.starts_with("*");
  Condition condition;
  condition.text =
      all_dashboards ? " where true " : " where dashboard_id = " + std::to_string(dashboard) + " ";
  auto chosen = [&](std::string_view name) {
    for (const std::string& category : categories)
      if (category == name) return true;
    return false;
  };
  // Choosing "#Commented" lifts this exclusion but does not narrow the list to commented widgets;
  // with Inputs it shows the inputs, commented or not.
  if (!chosen(kCommented)) condition.text += " and name not like '#%' ";
  if (!categories.empty() && !(categories.size() == 1 && categories[0] == kCommented)) {
    std::string joined;
    for (const std::string& name : categories) {
      for (const Category& category : kCategories) {
        if (name != category.name || !category.condition) continue;
        if (!joined.empty()) joined += " or ";
        joined += category.condition;
      }
    }
    // The parentheses keep the "or" between kinds from undoing the dashboard test before them.
    // When no condition was found the group is left out, as "and ()" is no valid SQL.
    if (!joined.empty()) condition.text += " and (" + joined + ")";
  }
  if (search.find('\0') != std::string_view::npos) {
    condition.text += " and false";  // no stored text holds a nul character, nor may a query
  } else if (!search.empty()) {
    std::string text;
    // Backslash is the escape character of ilike, so it is doubled to match itself; a single one
    // at the end would also swallow the closing "%". A typed "%" or "_" still works as a wildcard.
    for (char c : all_dashboards ? search.substr(1) : search) {
      text += c;
      if (c == '\\') text += '\\';
    }
    condition.pattern = "%" + text + "%";
    condition.text +=
        " and (name ilike :pesquisa or widgetcode ilike :pesquisa or type ilike :pesquisa or masterwidget "
        "ilike "
        ":pesquisa or condition ilike :pesquisa)";
  }
  return condition;
}

// Fills page.search and page.categories, which draw_browser reads, so it has to run before it.
void draw_filters(Page& page) {
  ui::in(py::item(page.filter_row, 0), [&] {
    // Only when the box has lost its state; otherwise the older copy would replace what the box
    // holds. It must come before the box is drawn, as Streamlit refuses to set a drawn widget's
    // key.
    if (!session::has("pesquisarwidget") && session::has("xpesquisarwidget"))
      session::set("pesquisarwidget", session::get("xpesquisarwidget"));
    py::Object typed = ui::text_input(
        "Seacrh", {{"on_change", py::callable("_init_widget_studio.pesquisa_widget", &pesquisa_widget)},
                   {"placeholder", "Search in widgets"},
                   {"label_visibility", "collapsed"},
                   {"key", "pesquisarwidget"}});
    page.search = py::is_missing(typed) ? std::string() : py::text(typed);
  });

  py::List names;
  py::Dict icons;
  for (const Category& category : kCategories) {
    names.append(py::str(category.name));
    icons[py::str(category.name)] = py::str(category.icon);
  }
  if (session::has("filtro_widget")) session::set("_filtro_widget", session::get("filtro_widget"));
  if (!session::has("xpesquisarwidget")) session::set("xpesquisarwidget", "");

  py::Object popover = ui::element_in(py::item(page.filter_row, 1), "popover", {":material/filter_alt:"});
  py::Object chosen = ui::element_in(
      popover, "pills", {"Control type", names},
      {{"key", "_filtro_widget"},
       {"on_change", py::callable("_init_widget_studio.on_change_filtro_widget", &on_change_filtro_widget)},
       {"label_visibility", "collapsed"},
       {"selection_mode", "multi"},
       {"format_func", py::callable("_init_widget_studio.format_category", &category_icon, icons)},
       {"width", "stretch"}});
  // Rebuilt from what the pills return, so no choice leaves an empty list, which browser_condition
  // takes as no limit on the kind.
  page.categories.clear();
  if (!py::is_missing(chosen))
    for (py::Handle name : chosen) page.categories.push_back(py::text(name));
}

void draw_browser(Page& page) {
  Condition condition = browser_condition(page.dashboard_id, page.categories, page.search);
  page.widgets.columns(browser_columns(page.user.id, page.search.starts_with("*")));
  if (condition.pattern)
    page.widgets.where(condition.text, {{"pesquisa", *condition.pattern}});
  else
    page.widgets.where(condition.text);
  // widgetSelected relies on this order to find the end of the list; the id keeps widgets with
  // equal sequence in a steady order.
  page.widgets.order({{"sequence", "asc"}, {"id", "asc"}});
  page.widgets.selection_mode(page.multiselect ? "multiple" : "single-row");
  page.widgets.on_select(
      py::callable("_init_widget_studio.widgetSelected", &widgetSelected, page.widgets.python()));
  page.widgets.height(grid_height());

  page.work_area = ui::columns(page.work_weights, {{"vertical_alignment", "top"}});
  ui::in(py::item(page.work_area, 0), [&] {
    // The flag asks for one fresh read. It is lowered only after show has returned, so a failed
    // read leaves the request standing for the next run.
    page.widgets.show(session::flag("force_refresh_widget"));
    session::set("force_refresh_widget", false);
  });
}

}  // namespace workspace
