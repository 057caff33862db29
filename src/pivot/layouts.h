// The saved-layout controls of the pivot table: a selector that lists the user's layouts and
// takes a new name, and a delete button.
#pragma once
#include <string>

#include "python/object.h"

namespace pivot::layouts {

// The text of a hand-over key (dash_pivotview, dash_name_pivotview, name_pivotview), which the
// caller sets before drawing the table; AttributeError when it did not.
std::string handed_over(const char* key);

// Draws the controls into `container`; nothing when nobody is logged in. `filters` is this
// run's filter dictionary, which a save stores.
void draw(py::Handle container, py::Handle frame, py::Handle filters);

}  // namespace pivot::layouts
