// The browser session's state (st.session_state) and the signed-in user.
#pragma once
#include <optional>
#include <string>

#include "python/object.h"

namespace session {
using py::Object;
using py::Value;

Object state();
bool has(std::string_view key);
Object get(std::string_view key, Value fallback = {});
void set(std::string_view key, Value value);
void erase(std::string_view key);  // no error when absent
// True when the key holds a value that Python reads as true.
bool flag(std::string_view key);
// Erases every key that starts with `prefix`.
void erase_prefixed(std::string_view prefix);

// The widget key of an input named by outside text (a report parameter, ...): in a namespace
// of its own ("_input.<scope>.<name>"), so that no name reaches a key the system uses.
std::string input_key(std::string_view scope, std::string_view name);

// The signed-in user, from `user_data`; empty when nobody is signed in.
struct User {
  long long id = 0;
  std::string login;
  std::string fullname;
  std::string type;  // user, developer, admin, superadmin
};
std::optional<User> user();
bool is_admin_or_developer(const std::optional<User>& user);  // admin, superadmin, developer

}  // namespace session
