// The SQL wizard dialog, and the session's wizard state it works on.
#pragma once
#include <string>
#include <vector>

#include "python/object.h"
#include "sqlcraft/query.h"

namespace sqlcraft {

// The body of the dialog "SQL Wizard".
void draw_wizard();

// The state keys back to their starting values ("Limpar e Recomeçar").
void clear_wizard();

// Plain values read from the lists the session keeps (dictionaries with Portuguese keys).
std::vector<Column> columns_from(py::Handle list);
std::vector<Join> joins_from(py::Handle list);
std::vector<Order> order_from(py::Handle list);
std::vector<std::string> texts_from(py::Handle list);

}  // namespace sqlcraft
