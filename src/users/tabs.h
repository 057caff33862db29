// The five tabs of the selected account.
#pragma once
#include "python/object.h"

namespace users {

// The browser's selection handler: `row` is the selected row by caption, {"id": 0} for none.
void draw_account_tabs(py::Object crud, py::Object tabs, py::Object row);

}  // namespace users
