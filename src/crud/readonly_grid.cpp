// brw_aggrid: a frame in a read-only grid with check boxes; gives the ticked rows' ids.
#include "crud.h"
#include "platform/frame.h"
#include "platform/session.h"

namespace crud {

Object brw_aggrid(Object df, Object selection_mode, Object key, Object height) {
  const std::string name = py::text(key);  // None names the keys "None..."
  const std::string mode = py::as_text(selection_mode).value_or("");
  // The first row's id is the default; a frame with rows but no id column fails here.
  py::List first_row;
  first_row.append(frame::first(df, "id"));
  Object preselected = session::get(name + "_selecionados", first_row);

  GridRequest request;
  request.frame = df;
  request.multiple = mode != "single-row" && mode != "single";
  request.preselected = preselected;
  request.column_state = session::get(name + "_columns_state", nullptr);
  request.height = py::as_int(height).value_or(300);
  request.update_on = py::Value({"rowSelected"});
  request.key = "brwdf_" + name;
  Object answer = draw_grid(request);

  py::Dict empty_selection;
  py::Dict nothing;
  nothing["rows"] = py::List();
  nothing["columns"] = py::List();
  empty_selection["selection"] = nothing;
  return selection_state(reported_rows(answer, empty_selection));
}

}  // namespace crud
