// The saved-layout controls of the pivot table: a selector that lists the user's layouts and
// takes a new name, and a delete button.
#pragma once
#include <string>
#include <string_view>

#include "python/object.h"

namespace pivot::layouts {

// The text of a hand-over key (dash_pivotview, dash_name_pivotview, name_pivotview), which the
// caller sets before drawing the table; AttributeError when it did not.
std::string handed_over(const char* key);

// The session key of one of the table's own controls ("linhas", "aggfunc_<field>", "download",
// ...): it carries the dashboard and the frame the table was opened for (and the embedding the
// frame was drawn in, `scope_pivotview`), so it never meets a dashboard's widget of that name
// nor the controls of another frame's table.
std::string control_key(std::string_view name);

// Draws the controls into `container`; nothing when nobody is logged in. `filters` is this
// run's filter dictionary, which a save stores.
void draw(py::Handle container, py::Handle frame, py::Handle filters);

}  // namespace pivot::layouts
