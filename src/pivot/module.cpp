// utils.library.pivotview: the interactive pivot table that the dashboard viewer opens on a frame.
#include "python/module.h"
#include "pivot/compute.h"
#include "pivot/table_view.h"
#include "platform/ui.h"
#include "python/control.h"
#include "python/values.h"

namespace {

// The frame the table shows for these choices, without drawing: for the tests and the bench.
// aggregations: {value field: aggregation label}; filters: {column: (operator label, value)}.
py::Object computed(py::Object data, py::Object rows, py::Object columns, py::Object values,
                    py::Object aggregations, py::Object filters) {
  pivot::Choices choices{rows, columns, values, {}, filters.is_none() ? py::Object(py::Dict()) : filters};
  for (py::Handle value : values) {
    py::Object label = py::call_method(aggregations, "get", {value, "soma"});
    choices.aggregations.push_back(&pivot::aggregation(py::text(label)));
  }
  try {
    return pivot::pivot_table(data, choices);
  } catch (const pivot::Failure& failure) {
    py::raise("ValueError", failure.message);
  }
}

}  // namespace

QORVA_MODULE(pivotview) {
  module.imports({
      {"streamlit", nullptr, "st"},
      {"pandas", nullptr, "pd"},
      {"utils.library.db", "Db"},
      {"json"},
      {"utils.library.common", "_format_values"},
      {"utils.library.common", "df_to_xls"},
  });
  module.offer("_init_pivotview", &pivot::draw_pivot_table,
               "Draws the pivot table over the frame; reads dash_pivotview, dash_name_pivotview and "
               "name_pivotview from the session.",
               py::arg("df_pivotview"));
  module.set("_init_pivotview", ui::fragment(module.globals()["_init_pivotview"]));
  module.offer("_pivot_table", &computed,
               "The frame the pivot table shows, computed without drawing; errors raise ValueError.",
               py::arg("data"), py::arg("rows"), py::arg("columns"), py::arg("values"),
               py::arg("aggregations"), py::arg("filters", nullptr));
}
