// The dynamic data page: the rows of one dynamic type's table, in a browser whose columns and
// record form come from the type's field definitions.
#pragma once
#include <string>
#include <vector>

#include "python/object.h"

namespace dyndata {

using Id = long long;

// The model type of a field kind; str for any other kind, an empty or null one included.
py::Object field_type(py::Handle kind);

// The choices of a "Literal" field's "options": "SQL:<connection>:<query>" (the first column
// of the query's rows), else the text split at ";" and line feeds, untrimmed.
std::vector<std::string> split_options(const std::string& text);
py::Object options_of(py::Handle options);

// The record model class of a type (genClassUpd).
py::Object record_model(py::Handle table_name, py::Handle type_id);

void draw_page();

}  // namespace dyndata
