// The session lists that generated code fills for the viewer's column set-up and export:
// wdg_columns_def holds one {"name", "type", "datasource", "id", "dashboard", "scope"} per grid or
// data frame drawn, and columns_def one {<frame name>: <its column names>, "@dashboard": <code>,
// "@scope": <scope>} per query result. Both name the code of the dashboard whose code ran the
// block and the scope it ran in (empty for the page's own dashboard; the embedding for an
// embedded or dialog one), so a host and the dashboards it embeds, the same one twice too, keep
// their sources of one name apart. The source entry's keys are no identifiers: no frame name
// can take them.
#pragma once
#include <string_view>

namespace frame_lists {

inline constexpr const char* kSourceDashboard = "@dashboard";
inline constexpr const char* kSourceScope = "@scope";

// Whether a key of a columns_def entry says whose entry it is rather than naming a frame.
inline bool is_entry_tag(std::string_view key) { return key == kSourceDashboard || key == kSourceScope; }

}  // namespace frame_lists
