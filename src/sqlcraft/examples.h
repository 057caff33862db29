// The example connection, tables and columns that the assistant's helpers describe when there
// is nothing real to read.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "python/object.h"

namespace sqlcraft::examples {

// The secrets file as toml reads it, or an example configuration (without a password) when
// the file does not exist.
py::Object connections_file();

std::vector<std::string> tables();
std::vector<std::string> columns(std::string_view table);
// Column -> type of an example table.
std::vector<std::pair<std::string, std::string>> column_types(std::string_view table);

}  // namespace sqlcraft::examples
