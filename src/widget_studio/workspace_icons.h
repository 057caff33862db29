// The icon of each widget kind, as the widget browser and the form's heading show it: an img
// element holding a 24 by 24 PNG as a data address.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/object.h"

namespace icons {

// The kinds and the fallback key "others", with their HTML, in the table's order.
const std::vector<std::pair<std::string, std::string>>& table();
// A kind's own icon; a kind without one: "graph" for chart kinds (ending in "chart", any case), else
// "others".
const std::string& for_kind(std::string_view kind);
// The table as a dictionary (iconstype), and as the JSON text json.dumps gives of it.
py::Object dictionary();
const std::string& json();

}  // namespace icons
