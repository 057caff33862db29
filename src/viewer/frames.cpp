/*
 * Pairs each widget the session lists as drawn with the query result behind it. For every entry of
 * wdg_columns_def, the sources of `columns_def` are searched by datasource name, and a source
 * tagged with the same dashboard and scope wins over others. Widgets without a source stay in the
 * result with `fed` false, so callers must test it before using the frame name or columns.
 */
#include "viewer/frames.h"

#include "platform/session.h"
#include "python/classes.h"
#include "python/values.h"
#include "shared/frame_lists.h"

namespace viewer {
namespace {

std::string text_or_empty(py::Handle value) {
  return py::is_missing(value) ? std::string() : py::text(value);
}

// Anything but a list becomes a new empty list, so the loops over it simply do not run.
py::Object listed(py::Handle value) {
  return py::is_list(value) ? py::Object(py::nb::borrow(value)) : py::Object(py::List());
}

}  // namespace

std::vector<std::string> texts(py::Handle list) {
  std::vector<std::string> out;
  for (py::Handle item : list) out.push_back(py::text(item));
  return out;
}

std::vector<ShownFrame> shown_frames(py::Handle columns_def, const std::string& page_dashboard) {
  std::vector<ShownFrame> shown;
  py::Object sources = listed(columns_def);
  size_t n = 0;
  for (py::Handle entry : listed(session::get("wdg_columns_def"))) {
    ShownFrame frame;
    frame.n = ++n;
    frame.name = text_or_empty(py::call_method(entry, "get", {"name"}));
    frame.widget_id = text_or_empty(py::call_method(entry, "get", {"id"}));
    frame.datasource = text_or_empty(py::call_method(entry, "get", {"datasource"}));
    frame.dashboard = text_or_empty(py::call_method(entry, "get", {"dashboard"}));
    if (frame.dashboard.empty()) frame.dashboard = page_dashboard;
    frame.scope = text_or_empty(py::call_method(entry, "get", {"scope"}));
    // The source of the grid's own dashboard and scope; a source of that name elsewhere (an
    // inherited one, or one whose code was generated before entries named their dashboard)
    // only without one.
    bool own = false;
    for (py::Handle source : sources) {
      if (!py::is_dict(source)) continue;
      bool of_this =
          text_or_empty(py::call_method(source, "get", {frame_lists::kSourceDashboard})) == frame.dashboard &&
          text_or_empty(py::call_method(source, "get", {frame_lists::kSourceScope})) == frame.scope;
      // Once an own source has matched, foreign ones are passed over; before that they may fill
      // the entry, and an own match later overwrites them. With foreign, own, foreign in that
      // order, the second is kept. Among equals the last one wins.
      if (own && !of_this) continue;
      for (py::Handle pair : py::call_method(source, "items")) {
        std::string name = py::text(py::item(pair, 0));
        if (frame_lists::is_entry_tag(name)) continue;
        // A widget on "sales_styled" is fed by the pair "sales" as well as by one named
        // "sales_styled".
        if (name != frame.datasource && name + "_styled" != frame.datasource) continue;
        own = own || of_this;
        frame.fed = true;
        frame.frame = name;
        frame.columns = py::item(pair, 1);
      }
    }
    shown.push_back(std::move(frame));
  }
  return shown;
}

}  // namespace viewer
