/*
 * Wraps Streamlit's session state in typed helpers that call its Python mapping methods, and
 * builds the signed-in User from the dictionary kept under user_data. The state object is looked
 * up anew on each access, so nothing is cached between calls.
 */
#include "platform/session.h"

#include <vector>

#include "python/values.h"

namespace session {

Object state() { return py::attribute("streamlit", "session_state"); }

bool has(std::string_view key) { return py::truth(py::call_method(state(), "__contains__", {key})); }

// The fallback is returned but not stored: a later has() on the same key still says false.
Object get(std::string_view key, Value fallback) { return py::call_method(state(), "get", {key, fallback}); }

void set(std::string_view key, Value value) { py::call_method(state(), "__setitem__", {key, value}); }

void erase(std::string_view key) {
  // Deleting an absent key raises KeyError in Python, hence the check first.
  if (has(key)) py::call_method(state(), "__delitem__", {key});
}

bool flag(std::string_view key) { return py::truth(get(key, false)); }

void erase_prefixed(std::string_view prefix) {
  // Names are gathered before anything is erased, because removing keys while iterating over them
  // breaks the iteration.
  std::vector<std::string> doomed;
  for (py::Handle key : py::call_method(state(), "keys")) {
    std::string name = py::text(key);
    if (name.starts_with(prefix)) doomed.push_back(std::move(name));
  }
  for (const std::string& key : doomed) erase(key);
}

std::optional<User> user() {
  Object data = get("user_data");
  if (data.is_none() || !PyDict_Check(data.ptr()) || !py::truth(data)) return std::nullopt;
  auto field = [&](const char* name) { return py::call_method(data, "get", {name}); };
  User user;
  Object id = field("id");
  // A missing id leaves the default 0; one that as_int does not take goes through whole() instead.
  if (auto value = py::as_int(id))
    user.id = *value;
  else if (!py::is_missing(id))
    user.id = py::whole(id);
  auto text_of = [&](const char* name) {
    Object value = field(name);
    return py::is_missing(value) ? std::string() : py::text(value);
  };
  user.login = text_of("login");
  user.fullname = text_of("fullname");
  user.type = text_of("type");
  return user;
}

bool is_admin_or_developer(const std::optional<User>& user) {
  return user && (user->type == "admin" || user->type == "superadmin" || user->type == "developer");
}

std::string input_key(std::string_view scope, std::string_view name) {
  return "_input." + std::string(scope) + "." + std::string(name);
}

}  // namespace session
