// Export and import of objects by public id (reports, tasks, triggers), driven by the same
// description of the table as their drafts (shared/drafts.h).
//
// An export file line is one JSON array: the object's row (every column but id and
// users_editing_id, drafts included), then, for a kind with dependent rows, the list of those
// rows (without id and the owner column). One line, ASCII only, ", " and ": " separators, so
// files can be joined line by line.
//
// An import reads such lines in order. Each line is checked whole before anything is written:
// its keys must be columns of the tables (id excluded; the kind's ignored keys are taken out
// first). It then runs in one transaction: the first object whose public id equals the line's
// is updated (its dependent rows replaced), otherwise a new object is inserted; a null or
// blank public id finds nothing. A failing line stops the import and leaves its object as it
// was; the lines before it stay imported.
#pragma once
#include <string>

#include "shared/drafts.h"

namespace transfer {

using Id = drafts::Id;

std::string export_line(const db::Db& db, const drafts::Kind& kind, Id id);

struct Result {
  size_t imported = 0;         // lines imported before the import stopped, or all of them
  std::string error;           // empty when every line was imported
  bool not_this_kind = false;  // the line that stopped it is not of the kind (its required key)
};
// `content` is the file as bytes (a Python bytes object) or text.
Result import_file(const drafts::Kind& kind, py::Handle content);

// Characters one imported text field may hold: the setting sys_import_text_max.
long long text_limit();
// Raises ValueError, naming the field, when a text value of the mapping is longer than `most`.
void refuse_long_texts(py::Handle object, long long most, std::string_view table);

}  // namespace transfer
