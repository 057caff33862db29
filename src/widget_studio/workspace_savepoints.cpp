// The save point viewer: the dashboard's save points, newest first, and for the chosen one its
// widgets beside today's, each widget's parameters then and now. It only reads.
#include "platform/session.h"
#include "platform/ui.h"
#include "python/callable.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "widget_studio/workspace.h"

namespace workspace {
namespace {

// The save point and widget whose parameters the fields show.
constexpr const char* kShownChoice = "_savepoints_choice";

constexpr const char* kSavePoints =
    "select sp.id \"ID\", sp.dtinc \"Dt Inc\", users.fullname \"User Name\" from dashboard_savepoints sp "
    "left join "
    "users on users.id = sp.users_id where sp.dashboard_id= :dashboard_id order by sp.dtinc desc";

// The widgets now and at the save point, matched by id. A sequence stored as the text "null"
// (or anything but a whole number) counts as none.
constexpr const char* kWidgets =
    "select wdg.id as \"ID\", coalesce(wdg.name,dsw.jsonsavepoint->>'name') as \"Name\", "
    "coalesce(wdg.type,dsw.jsonsavepoint->>'type') as \"Type\", coalesce(wdg.sequence,case when "
    "(dsw.jsonsavepoint->>'sequence') ~ '^\\s*-?[0-9]{1,9}\\s*$' then "
    "(dsw.jsonsavepoint->>'sequence')::integer end) "
    "as \"Seq\", dsw.id \"SPID\" from (select dsw.* from dashboard_savepoints_widget dsw join "
    "dashboard_savepoints ds "
    "on dsw.dashboard_savepoints_id  = ds.id where ds.id = :id) dsw full join (select wd.id, wd.name, "
    "wd.type, "
    "wd.sequence from dashboard_widget wd where wd.dashboard_id = :dashboard_id) wdg on wdg.id = "
    "dsw.dashboard_widget_id order by \"Seq\"";

// A list with one choosable row; the chosen row, when there is one.
std::optional<py::Dict> chosen_row(py::Handle frame, const std::string& key) {
  py::Object event = ui::element("dataframe", {frame},
                                 {{"hide_index", true},
                                  {"on_select", "rerun"},
                                  {"selection_mode", "single-row"},
                                  {"width", "stretch"},
                                  {"key", key}});
  py::Object rows = py::item(py::item(event, "selection"), "rows");
  if (py::length(rows) == 0) return std::nullopt;
  py::Rows all(frame);
  auto position = py::as_int(py::item(rows, 0));
  if (!position || *position < 0 || static_cast<size_t>(*position) >= all.size()) return std::nullopt;
  return all.record(static_cast<size_t>(*position));
}

// A JSON text of parameters; anything that is not an object (the text "null" included) is none.
py::Object parameters_from(py::Handle text) {
  py::Object decoded = py::none();
  if (auto json = py::as_text(text))
    py::guard([&] { decoded = py::from_json(*json); }, [](const py::Failure&) {});
  return py::is_dict(decoded) ? decoded : py::Object(py::Dict());
}

// The saved parameters: the member "widgetcode" of the snapshot, which the driver gives as
// JSON text or already decoded.
py::Object saved_parameters(py::Handle snapshot) {
  py::Object row = py::Value(snapshot).object;
  if (auto text = py::as_text(snapshot)) {
    row = py::none();
    py::guard([&] { row = py::from_json(*text); }, [](const py::Failure&) {});
  }
  if (!py::is_dict(row)) return py::Dict();
  return parameters_from(py::call_method(row, "get", {"widgetcode"}));
}

std::string shown_value(py::Handle value) {
  if (py::is_missing(value) || !py::truth(value)) return {};
  if (auto text = py::as_text(value)) return *text;
  return py::text(value);
}

// One field per parameter. A field starts from the parameter's value when it is first drawn
// and whenever another save point or widget is chosen; in between it keeps what was typed.
void draw_fields(py::Handle parameters, const char* prefix, bool afresh) {
  for (py::Handle name : py::call_method(parameters, "keys")) {
    std::string label = py::text(name);
    std::string value = shown_value(py::item(parameters, py::Value(name)));
    std::string key = prefix + label;
    if (afresh || !session::has(key)) session::set(key, value);
    if (value.find('\n') != std::string::npos)
      ui::text_area(label, {{"key", key}});
    else
      ui::text_input(label, {{"key", key}});
  }
}

// Whether the choice differs from the one drawn last.
bool chosen_anew(const std::string& choice) {
  if (py::text(session::get(kShownChoice, "")) == choice) return false;
  session::set(kShownChoice, choice);
  return true;
}

void openSavePoints(py::Object crud) {
  db::Db db = browser::Browser(crud).db();
  py::Object dashboard = session::get("dashboardideditor");
  std::optional<py::Dict> point =
      chosen_row(db.frame(kSavePoints, {{"dashboard_id", dashboard}}), "savepoints_list");
  if (!point) return;
  py::Object columns = ui::columns(3);
  py::Object point_id = (*point)["ID"];
  std::optional<py::Dict> widget;
  ui::in(py::item(columns, 0), [&] {
    widget = chosen_row(db.frame(kWidgets, {{"dashboard_id", dashboard}, {"id", point_id}}),
                        "savepoints_widgets_" + py::text(point_id));
  });
  if (!widget) return;
  py::Object current = (*widget)["ID"], saved = (*widget)["SPID"];
  bool afresh = chosen_anew(py::text(point_id) + "/" + py::text(current) + "/" + py::text(saved));

  ui::in(py::item(columns, 2), [&] {
    ui::write("Now");
    if (py::is_missing(current)) return;
    py::Rows now = db.rows("select widgetcode from dashboard_widget where id = :id", {{"id", current}});
    if (!now.empty()) draw_fields(parameters_from(now.at(0, "widgetcode")), "before_", afresh);
  });
  ui::in(py::item(columns, 1), [&] {
    ui::write("Then");
    if (py::is_missing(saved)) return;
    py::Rows then = db.rows("select * from dashboard_savepoints_widget where id = :id", {{"id", saved}});
    if (!then.empty()) draw_fields(saved_parameters(then.at(0, "jsonsavepoint")), "after_", afresh);
  });
}

}  // namespace

void savepoints_dialog(py::Object crud) {
  py::Object dialog = py::callable("_init_widget_studio.openSavePoints", &openSavePoints, crud);
  py::call(ui::fragment(ui::dialog("Savepoints", dialog, {{"width", "large"}})));
}

}  // namespace workspace
