/*
 * Supplies the kinds a field definition can have and composes its configuration text, merging what
 * the field dialog edits with the stored keys it does not show, so that an update keeps them.
 */
#include <algorithm>

#include "dyntypes/dyntypes.h"
#include "python/classes.h"
#include "python/values.h"

namespace dyntypes {

const std::vector<std::string>& field_kinds() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> kinds{"str",     "int",   "float",    "bool",
                                              "time",    "date",  "datetime", "Literal",
                                              "divider", "title", "memo",     "file_uploader"};
  return kinds;
}

std::vector<std::string> offered_kinds(const std::string& stored) {
  std::vector<std::string> offered;
  for (const std::string& kind : field_kinds())
    if (kind != "datetime") offered.push_back(kind);
  if (!stored.empty() && std::find(offered.begin(), offered.end(), stored) == offered.end())
    offered.push_back(stored);
  return offered;
}

std::string field_config(const std::string& options, bool multiselection, py::Handle stored) {
  py::Dict config;
  if (!options.empty()) {
    config["options"] = py::str(options);
    config["multiselection"] = py::Value(multiselection).object;
  }
  if (py::is_dict(stored))
    for (auto [key, value] : py::as_dict(stored)) {
      std::string name = py::text(key);
      // Skipped even when options is empty, so clearing the text removes both keys: a stored
      // {"options": "a;b", "max_length": 5} becomes {"max_length": 5}.
      if (name != "options" && name != "multiselection") config[key] = value;
    }
  return py::length(config) == 0 ? "{}" : py::to_json(config);
}

}  // namespace dyntypes
