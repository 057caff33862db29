// The saved-layout controls of the pivot table: a selector that lists the user's layouts and
// takes a new name, and a delete button.
#pragma once
#include "python/object.h"

namespace pivot::layouts {

// Draws the controls into `container`; nothing when nobody is logged in. `filters` is this
// run's filter dictionary, which a save stores.
void draw(py::Handle container, py::Handle frame, py::Handle filters);

}  // namespace pivot::layouts
