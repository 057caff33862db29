/*
 * Drives the st_aggrid add-on through Python calls. Options keeps one Python builder that the
 * setting methods change in place until build() turns it into the grid's options. Drawing and
 * script wrapping go through utils.library.grid, and the readers at the end take entries by key
 * from the answer that a draw gave.
 */
#include "platform/grid.h"

#include "python/control.h"
#include "python/values.h"

namespace grid {
namespace {

Object addon(const char* name) { return py::attribute("st_aggrid", name); }

// An entry of the answer; None when the answer has no such entry yet.
Object entry(Handle answer, const char* name) {
  if (answer.is_none()) return py::none();
  Object value = py::none();
  // Any Python failure of the lookup counts as an absent entry, not just a missing key.
  py::guard([&] { value = answer[py::str(name)]; }, [&](const py::Failure&) { value = py::none(); });
  return value;
}

}  // namespace

// Through the host, which wraps each script text once per process.
Object script(std::string_view code) {
  return py::call(py::attribute("utils.library.grid", "JsCode"), {code});
}

Options::Options(Handle frame)
    : builder_(py::call(addon("GridOptionsBuilder").attr("from_dataframe"), {frame})) {}

void Options::selection(bool multiple) {
  py::call_method(builder_, "configure_selection", {multiple ? "multiple" : "single"},
                  {{"use_checkbox", true}});
}

void Options::default_column(Kwargs kwargs) {
  py::call_method(builder_, "configure_default_column", {}, kwargs);
}

void Options::grid_options(Kwargs kwargs) { py::call_method(builder_, "configure_grid_options", {}, kwargs); }

Object Options::build() const { return py::call_method(builder_, "build"); }

Object filtered_and_sorted() { return addon("DataReturnMode").attr("FILTERED_AND_SORTED"); }

// Packs the keywords into a dictionary, so that both overloads end in the same call.
Object draw(Handle frame, Kwargs kwargs) { return draw(frame, py::make_dict(kwargs)); }

Object draw(Handle frame, const py::Dict& kwargs) {
  return py::call(py::attribute("utils.library.grid", "AgGrid"), py::nb::make_tuple(frame), kwargs);
}

std::optional<std::vector<long long>> selected_ids(Handle answer) {
  Object ids = entry(answer, "selected_rows_id");
  // An absent entry gives nullopt, while an empty list gives an empty vector: "not reported yet"
  // stays distinct from "nothing selected".
  if (ids.is_none()) return std::nullopt;
  std::vector<long long> result;
  for (Handle id : ids) result.push_back(py::whole(id));
  return result;
}

Object columns_state(Handle answer) { return entry(answer, "columns_state"); }

}  // namespace grid
