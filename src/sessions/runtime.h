// The browser sessions that the web server holds, read from the framework's runtime. The
// framework offers no public interface for this: every call into its internals is in
// runtime.cpp, so a new framework version is mended there alone.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "python/object.h"

namespace live_sessions {

struct Entry {
  std::string id;
  py::Object current_dash;  // what that session's pages set, None when unset
  py::Object user;          // its `user_data`, None without one
  py::Object login_digest;  // its remembered login (`_login_digest`), None without one
  std::string state;        // e.g. "APP_IS_RUNNING"
  py::Object last_ping;     // seconds since the epoch; None without connection state
  bool active = false;
  long long script_runs = 0;
  long long queued = 0;  // messages waiting for the browser
};

struct Server {
  std::string state;                  // the runtime's state, as text
  size_t sessions = 0;                // every session, the caller's own included
  std::optional<std::string> own_id;  // the calling run's session, none outside a run
  std::vector<Entry> others;          // the other sessions; one that ends meanwhile is left out
};

Server read();

// Ends the session on the server and drops its connection to the browser.
void close(const std::string& id);

}  // namespace live_sessions
