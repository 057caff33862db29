// What the browser and the read-only grid draw alike: a display copy whose "!<" cells hold only
// formatting markup, the scripts, and the grid call.
#include <string>

#include "crud.h"
#include "platform/frame.h"
#include "platform/grid.h"
#include "python/classes.h"
#include "shared/digest.h"
#include "shared/embedded.h"
#include "shared/html_escape.h"

namespace crud {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// A section of js/grid.js: from its "/* @@ name */" line to the next section.
std::string script_named(std::string_view name) {
  std::string_view all = qorva::embedded::file("grid.js");
  std::string marker = "/* @@ " + std::string(name) + " */";
  size_t start = all.find(marker);
  if (start == std::string_view::npos) return {};
  start += marker.size();
  size_t end = all.find("/* @@ ", start);
  return std::string(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Only the sort of each saved column: {colId, sort, sortIndex}, for the columns that are sorted.
Object saved_sort(Handle column_state) {
  if (column_state.is_none() || !py::is_list(column_state) || py::length(column_state) == 0)
    return py::none();
  py::List sorted;
  for (Handle entry : column_state) {
    if (!py::is_dict(entry)) continue;
    Object sort = py::call_method(entry, "get", {"sort"});
    if (sort.is_none()) continue;
    py::Dict item;
    item["colId"] = py::call_method(entry, "get", {"colId"});
    item["sort"] = sort;
    item["sortIndex"] = py::call_method(entry, "get", {"sortIndex"});
    sorted.append(item);
  }
  return sorted;
}

std::string first_rendered(Handle preselected, Handle column_state) {
  std::string code = script_named("first_rendered");
  Object sort = saved_sort(column_state);
  replace_all(code, "__SELECTED_IDS__", js_literal(preselected));
  replace_all(code, "__COLUMN_STATE__", sort.is_none() ? std::string("null") : js_literal(sort));
  return code;
}

// The grid keeps the column order it has (maintainColumnOrder, so that a column the user moved
// stays), and puts a column that is new to it last: frames of other columns (a search that
// adds one in front) get a grid of their own.
std::string columns_digest(Handle df) {
  std::string names;
  for (const std::string& name : frame::column_names(df)) names += name + '\x1f';
  return digest::of(names);
}

}  // namespace

std::string js_literal(Handle value) {
  // Compact JSON has no blank outside its strings; the add-on strips comments and squeezes
  // blanks in the whole script, so slashes, stars and blanks are written as escapes.
  std::string json =
      py::to_json_with_text(value, {{"ensure_ascii", true}, {"separators", py::tuple({",", ":"})}});
  replace_all(json, "/", "\\u002f");
  replace_all(json, "*", "\\u002a");
  replace_all(json, " ", "\\u0020");
  return json;
}

Object display_copy(Handle df) {
  Object shown = frame::copy(df);
  for (const std::string& column : frame::text_columns(df)) {
    frame::Cells cells = frame::texts_starting_with(df, column, "!<");
    for (std::string& value : cells.values) value = html::markup_cell(value);
    frame::assign(shown, cells, column);
  }
  return shown;
}

Object draw_grid(const GridRequest& request) {
  Object shown = display_copy(request.frame);
  grid::Options options(shown);
  options.selection(request.multiple);
  options.default_column({{"filter", "agTextColumnFilter"},
                          {"resizable", true},
                          {"sortable", true},
                          {"autoSizeColumns", true},
                          {"cellRenderer", grid::script(script_named("styled_cell_renderer"))}});
  options.grid_options(
      {{"enableCellTextSelection", true},
       {"onFirstDataRendered", grid::script(first_rendered(request.preselected, request.column_state))},
       {"getRowId", grid::script(script_named("row_id"))},
       {"maintainColumnOrder", true},
       // The columns fill the grid's width, but no narrower than a short heading: a narrow grid
       // (the editor's widget browser beside its form) scrolls instead of cutting every column.
       {"autoSizeStrategy", py::make_dict({{"type", "fitGridWidth"}, {"defaultMinWidth", 100}})}});
  Object built = options.build();
  py::Dict settings = py::make_dict({{"gridOptions", built},
                                     {"height", request.height},
                                     {"update_on", request.update_on},
                                     {"data_return_mode", grid::filtered_and_sorted()},
                                     {"allow_unsafe_jscode", true},
                                     {"enable_enterprise_modules", false},
                                     {"key", request.key + "_" + columns_digest(request.frame)}});
  // Without a theme of the page's the grid keeps the adapter's.
  if (request.theme.is_valid() && !request.theme.is_none()) settings["theme"] = request.theme;
  return grid::draw(shown, settings);
}

Object reported_rows(Handle answer, Object fallback) {
  std::optional<std::vector<long long>> ids = grid::selected_ids(answer);
  if (!ids) return fallback;
  py::List rows;
  for (long long id : *ids) rows.append(py::integer(id));
  py::Dict selection;
  selection["rows"] = rows;
  selection["columns"] = py::List();
  py::Dict state;
  state["selection"] = selection;
  return state;
}

}  // namespace crud
