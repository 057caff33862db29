/*
 * Takes a snapshot of the web server's other sessions and ends a session by its id. Both paths
 * begin at the framework's one Runtime object and its session manager, which are fetched again on
 * each call, so nothing is cached between a read and a close. Sessions may end while they are
 * being read, and much of the data comes from underscore names that the framework keeps to itself.
 */
#include "sessions/runtime.h"

#include "python/classes.h"
#include "python/values.h"

namespace live_sessions {
namespace {

py::Object get(py::Handle object, const char* name) { return py::Object(object.attr(name)); }
// Raises when the key is absent, unlike value_in, which gives None; test for the key first where
// it may be missing.
py::Object item(py::Handle object, const char* key) { return py::call_method(object, "__getitem__", {key}); }
size_t length(py::Handle object) { return py::length(object); }
bool is_mapping(py::Handle object) { return py::is_instance(object, py::attribute("builtins", "dict")); }

// Runtime.instance() raises when the process has no runtime, so this works only inside a running
// server.
py::Object session_manager() {
  py::Object runtime = py::call_method(py::attribute("streamlit.runtime", "Runtime"), "instance");
  return get(runtime, "_session_mgr");
}

// A key of another session's state: the value its page set, else None.
py::Object value_in(py::Handle values, const char* key) { return py::call_method(values, "get", {key}); }

// By default, __getstate__ gives an object's attributes as a dict, but None when it has none and a
// tuple when it uses slots. Hence the mapping tests: any other shape ends as None instead of an
// error.
py::Object last_ping(py::Handle client) {
  if (client.is_none()) return py::none();
  py::Object state = py::call_method(client, "__getstate__");
  if (!is_mapping(state) || !py::truth(state)) return py::none();
  py::Object connection = value_in(state, "ws_connection");
  if (connection.is_none()) return py::none();
  py::Object connection_state = py::call_method(connection, "__getstate__");
  if (!is_mapping(connection_state)) return py::none();
  return value_in(connection_state, "last_ping");
}

}  // namespace

Server read() {
  Server server;
  py::Object runtime = py::call_method(py::attribute("streamlit.runtime", "Runtime"), "instance");
  server.state = py::text(get(runtime, "state"));
  py::Object context = py::call(py::attribute("streamlit.runtime.scriptrunner", "get_script_run_ctx"));
  // Outside a script run own_id stays unset and equals no id, so the loop then leaves out no
  // session as the caller's own.
  if (!context.is_none()) server.own_id = py::text(get(context, "session_id"));

  py::Object manager = get(runtime, "_session_mgr");
  py::Object listed = py::call_method(manager, "list_sessions");
  // Counted before the loop, so it can exceed the entries in `others` plus the caller when a
  // session ends meanwhile.
  server.sessions = length(listed);
  for (py::Handle listed_entry : listed) {
    py::Object session = get(listed_entry, "session");
    Entry entry;
    entry.id = py::text(get(session, "id"));
    if (entry.id == server.own_id) continue;
    py::Object info = py::call_method(manager, "get_session_info", {entry.id});
    if (info.is_none()) continue;  // it ended between the list and now
    py::Object state = get(session, "session_state");
    py::Object values = get(state, "_new_session_state");
    entry.current_dash = value_in(values, "current_dash");
    // Asked of the state object itself, not of `_new_session_state` as the keys around it are. The
    // test comes first because reading an absent key raises.
    entry.user = py::truth(py::call_method(state, "__contains__", {"user_data"})) ? item(state, "user_data")
                                                                                  : py::none();
    entry.login_digest = value_in(values, "_login_digest");
    entry.state = py::text(get(get(session, "_state"), "name"));
    entry.last_ping = last_ping(get(info, "client"));
    entry.active = py::truth(py::call_method(manager, "is_active_session", {entry.id}));
    // A count that is None becomes 0.
    entry.script_runs = py::as_int(get(info, "script_run_count")).value_or(0);
    py::Object queue = py::call_method(get(session, "_browser_queue"), "get_debug");
    // The queue's debug form lists the ids of its waiting messages; their number is the queue's
    // length.
    entry.queued = static_cast<long long>(length(item(queue, "ids")));
    server.others.push_back(std::move(entry));
  }
  return server;
}

// Expects an id as read() gives it in an Entry. That session may have ended since the snapshot was
// taken.
void close(const std::string& id) {
  py::Object manager = session_manager();
  py::call_method(manager, "close_session", {id});
  py::call_method(manager, "disconnect_session", {id});
}

}  // namespace live_sessions
