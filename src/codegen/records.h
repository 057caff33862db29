// The dashboard and widget records: which widget rows a generation takes, and the parameter
// document of each row.
#pragma once
#include <vector>

#include "codegen/widget.h"
#include "platform/db.h"
#include "python/object.h"

namespace codegen {

struct Selection {
  std::vector<Widget> rows;           // in sequence order, parameters not yet read
  std::vector<py::Object> documents;  // each row's `widgetcode`, as stored
  bool found = true;                  // false: a named widget that no row bears
  int named_indent = 0;               // stored indent of the named widget
  long long dashboard_id = 0;         // the named widget's dashboard
  long long named_id = 0;             // the named widget's row id
};

// Every widget row of the dashboard (`name` None), or the named widget ("*": the first one)
// and, with `with_children`, the rows that follow it at a greater indent ("*": all that follow).
Selection select_rows(const db::Db& db, py::Handle dashid, py::Handle name, bool with_children);

// Reads a row's `widgetcode` (a JSON object text) into its parameters.
void read_params(Widget& widget, py::Handle document);

// limpar_valor: the value that a parameter text spells, or the text itself.
py::Object literal_value(py::Object value);

}  // namespace codegen
