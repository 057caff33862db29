// The export dialog: each frame the dashboard showed, as an Excel download of the chosen
// columns, and the pivot table over it.
#include <algorithm>
#include <string>

#include "platform/session.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/workbook_download.h"
#include "viewer/dashboard.h"
#include "viewer/frames.h"
#include "viewer/names.h"
#include "viewer/viewer.h"

namespace viewer {
namespace {

// Splits a saved setting at "|" and keeps the names still among `options`, in the saved order:
// "a|b|c" against columns c and a gives [a, c]. Nothing saved gives None, while saved names that
// no longer match give an empty list. Streamlit's multiselect raises an error for a default
// outside its options, hence the filter.
py::Object saved_choice(const std::string& key, py::Handle options) {
  py::Object saved = settings::raw(key);
  if (!py::truth(saved)) return py::none();
  std::vector<std::string> offered = texts(options);
  py::List kept;
  std::string text = py::text(saved);
  size_t start = 0;
  while (true) {
    size_t bar = text.find('|', start);
    std::string name = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (std::find(offered.begin(), offered.end(), name) != offered.end()) kept.append(py::str(name));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return kept;
}

void offer_frame(py::Handle myDash, const ShownFrame& shown, const std::string& login) {
  py::Object frame = scope_frame(shown.scope, shown.frame);
  if (frame.is_none() || py::length(frame) == 0) return;
  // The place `n` keeps the control keys distinct when two widgets share name and id. The settings
  // key below has the login instead, so the choice is stored per user and does not depend on
  // drawing order.
  std::string tail = shown.name + "_" + shown.widget_id + "_" + std::to_string(shown.n);
  std::string saved_key = "columns_def_" + shown.dashboard + "_" + shown.name + "_" + login;
  py::Object chosen =
      ui::multiselect("Selecione as colunas", shown.columns,
                      {{"default", saved_choice(saved_key, shown.columns)}, {"key", "columns_def_" + tail}});
  // An empty choice leaves the frame whole; a narrowed one feeds both the workbook and the pivot
  // table.
  if (py::length(chosen) > 0) frame = py::item(frame, chosen);
  py::Object row = ui::columns(py::Value{0.15, 0.15, 0.7});
  ui::in(py::item(row, 0), [&] {
    workbook_download::button(frame, shown.name + ".xlsx", "btn_download_def_" + tail,
                              "Export " + shown.name);
  });
  bool pivot = false;
  ui::in(py::item(row, 1), [&] {
    pivot = ui::button(":material/pivot_table_chart:",
                       {{"key", "btn_pivot_def_" + tail}, {"help", "Open Pivot table to " + shown.name}});
  });
  if (pivot) {
    session::set("dash_pivotview", column(myDash, "id"));
    session::set("dash_name_pivotview", column(myDash, "name"));
    session::set("name_pivotview", shown.name);
    session::set("scope_pivotview", shown.scope);
    // The session values above are set first, so they are in place when the pivot view starts on
    // its own copy of the frame.
    py::call(module_function("_init_pivotview"), {py::call_method(frame, "copy")});
  }
  ui::divider();
}

}  // namespace

void exportdataframe(py::Object myDash, py::Object columns_def) {
  py::Object user = session::get("user_data");
  std::string login =
      py::is_dict(user) ? py::text(py::call_method(user, "get", {"login", ""})) : std::string();
  for (const ShownFrame& shown : shown_frames(columns_def, state_id(myDash))) {
    ui::write("Data frame: " + shown.name);
    if (shown.fed) offer_frame(myDash, shown, login);
  }
}

void offer_export(PageRun& run) {
  if (!run.export_pressed) return;
  py::Object columns_def = session::get("columns_def");
  // Called through the module, not directly: the module's attribute is the dialog made at load,
  // while the C++ function alone would draw straight into the page.
  py::call(module_function("exportdataframe"),
           {run.row, columns_def.is_none() ? py::Object(py::List()) : columns_def});
}

}  // namespace viewer
