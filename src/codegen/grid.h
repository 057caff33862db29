// Kind `AgGrid`: the lines written before the grid call (grid_options.cpp) and after it
// (grid_response.cpp).
#pragma once
#include <string>
#include <string_view>

#include "codegen/emitter.h"

namespace codegen::grid {

// Options, columns, selection kept across reruns, locale, container and title. Leaves the
// block's container as "st_aggrid" for the call line.
void pre_code(Block& block);

// Column state, registration, selection values and the widget's selection code.
void response_code(Block& block);

// The column whose values identify rows ("" when the grid has none).
std::string row_id_column(const Widget& widget);

// A text placed inside a script string literal (quoted with `js_quote`) that itself stands in
// a Python literal quoted with `py_quote` (an f-string when `fstring`): both levels escaped.
std::string script_literal(std::string_view text, char js_quote, char py_quote, bool fstring);

}  // namespace codegen::grid
