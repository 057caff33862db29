// The grid add-on (st_aggrid), through the host's adapter, which the host installs as
// st_aggrid.AgGrid: it hands the add-on a display copy and leaves the caller's frame alone.
#pragma once
#include <optional>
#include <vector>

#include "python/object.h"

namespace grid {
using py::Handle;
using py::Kwargs;
using py::Object;

// A script handed to the grid (JsCode).
Object script(std::string_view code);

// The options builder over a frame (GridOptionsBuilder.from_dataframe) and its settings.
class Options {
 public:
  explicit Options(Handle frame);
  // Check boxes; one row or several.
  void selection(bool multiple);
  void default_column(Kwargs kwargs);
  void grid_options(Kwargs kwargs);
  Object build() const;

 private:
  Object builder_;
};

// DataReturnMode.FILTERED_AND_SORTED
Object filtered_and_sorted();

// Draws the grid and gives its answer.
Object draw(Handle frame, Kwargs kwargs);
Object draw(Handle frame, const py::Dict& kwargs);

// The ids that the answer reports selected, as integers; nullopt when it reports none at all
// (before the grid's first report).
std::optional<std::vector<long long>> selected_ids(Handle answer);
// The column state of the answer; None when absent.
Object columns_state(Handle answer);

}  // namespace grid
