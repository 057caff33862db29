// The session lists that generated code fills for the viewer's column set-up and export:
// wdg_columns_def holds one {"name", "type", "datasource", "id", "dashboard"} per grid or data
// frame drawn, and columns_def one {<frame name>: <its column names>, "@dashboard": <code>} per
// query result. Both name the code of the dashboard whose code ran the block, so a host and an
// embedded dashboard with sources of one name keep theirs apart. The source entry's key is no
// identifier: no frame name can take it.
#pragma once

namespace frame_lists {

inline constexpr const char* kSourceDashboard = "@dashboard";

}  // namespace frame_lists
