// One dashboard's row, and who may see it.
#pragma once
#include <optional>
#include <string>

#include "python/object.h"

namespace viewer {

// The row of `dashboard` for a numeric id (a number or a text of digits) or a public id, with
// every column readable as row.name and row["name"]; None after the error box
// "Dashboard não localizado". Commented-out dashboards (name "#...") are never found.
py::Object load_dashboard(py::Handle id);

// The session keys of a dashboard's caches, the row under the id asked for and the compiled
// code under the numeric id: two families that no id, public or numeric, can make meet.
std::string row_cache_key(std::string_view requested_id);  // "dashboardcache_row_<id>"
std::string code_cache_key(std::string_view id);           // "dashboardcache_code_<id>"

// A column of the row, None when the row has no such column or the cell is missing.
py::Object column(py::Handle row, const char* name);
std::string column_text(py::Handle row, const char* name);  // "" for None

// Public: `public` is true. False, empty and a missing cell (NaN reads as true!) are protected.
bool is_public(py::Handle row);

// The dashboard part of the per-user settings keys: the public id when it is not empty, else
// the id, as text.
std::string state_id(py::Handle row);

// The access rule, asked of the database on every run: a public dashboard for everyone, a
// protected one for a logged-in user with a grant. A session whose account is no longer active,
// or whose remembered login was ended, loses its login here. The permitted-dashboards frame
// (loaded once per session, again when a grant is gone) goes to `permissions`.
enum class Access { granted, refused, needs_login };
Access access_to(py::Handle row, py::Object* permissions = nullptr);

// Leaves the rule of `row`, the page's own dashboard, as the session's access check, which the
// framework's runner asks before a callback and before a fragment's rerun of its own.
void leave_access_check(py::Handle row);

// Adds the rule of `row`, a dashboard opened in a dialog over the page's own, to that check.
void also_check(py::Handle row);

// The dashboard's numeric id, as an integer.
long long numeric_id(py::Handle row);

}  // namespace viewer
