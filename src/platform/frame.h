// Data frames (pandas), as a whole: the few operations feature code needs, so that none of it
// spells a pandas call.
#pragma once
#include <vector>

#include "python/object.h"

namespace frame {
using py::Handle;
using py::Object;

size_t length(Handle df);
bool has_column(Handle df, std::string_view name);
std::vector<std::string> column_names(Handle df);
Object copy(Handle df);
// The frame in object dtype with every missing cell (NaN, NaT, NA) as None.
Object plain(Handle df);
// The rows whose `column` holds one of `values`, in the frame's order (labels kept).
Object rows_where_in(Handle df, std::string_view column, const std::vector<long long>& values);
// {column: {label: value}} and [{column: value}] of plain(df).
Object column_dict(Handle df);
Object records(Handle df);
// The cell of the first row in `column`, None when the frame is empty or the cell missing.
Object first(Handle df, std::string_view column);
// The text columns (object or string dtype), as names.
std::vector<std::string> text_columns(Handle df);
// For a text column: the labels and values of the cells that are texts starting with `prefix`.
struct Cells {
  Object labels;
  std::vector<std::string> values;
};
Cells texts_starting_with(Handle df, std::string_view column, std::string_view prefix);
// df.loc[labels, column] = values
void assign(Handle df, const Cells& cells, std::string_view column);

}  // namespace frame
