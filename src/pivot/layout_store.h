// Saved pivot layouts: rows of the parameter store table `param`, one per layout, keyed
// "PIVOTTABLE|<dashboard>|<frame>|<user>|<name>" and holding the layout as JSON.
#pragma once
#include <string>
#include <string_view>

#include "python/object.h"

namespace pivot::layouts {

// "PIVOTTABLE|<dashboard>|<frame>|<user>|": the key of every layout of one user, dashboard and frame.
std::string prefix(std::string_view dashboard, std::string_view frame, long long user);

// The name shown for a key: its fifth field (up to a "|" of the name itself).
std::string name_of(std::string_view key);

// The layouts under the prefix (matched ignoring case), as a frame of key and value, by key.
py::Object list(std::string_view prefix);
// The layout whose key is `key` and lies under the prefix: a frame of none or one row.
py::Object find(std::string_view prefix, py::Handle key);
// Stores the layout under `key`, replacing the one stored there before.
void save(std::string_view key, std::string_view value);
// Deletes the layout whose key is `key` and lies under the prefix; nothing else.
void remove(std::string_view prefix, py::Handle key);

// The pattern for ilike: the prefix with its own "\", "_" and "%" taken literally, then "%".
std::string pattern(std::string_view prefix);

}  // namespace pivot::layouts
