/*
 * Keeps, in session state, the dictionary that dashboard code runs in and a table of the scopes
 * drawn in the current run. The namespace starts as a copy of the viewer module's dictionary,
 * grows through `merge`, and serves as globals for `execute`. An embedded dashboard takes a scope,
 * and its namespace can then be stored under that scope for later lookup. `start_scopes` empties
 * the table, so it belongs before a page run's first `take_scope`.
 */
#include "viewer/names.h"

#include "platform/session.h"
#include "python/classes.h"
#include "python/values.h"

namespace viewer::names {
namespace {

constexpr const char* key = "contextoglobal";
// {scope: the namespace its code ran in}; no widget name (an identifier) reads as this key.
constexpr const char* scopes_key = "@dash_scopes";

// Generated code, the cipher and the introspection module stay out of dashboard code's reach.
constexpr const char* cleared[] = {"saveDashboardCode", "decrypt_string", "string_to_32_bytes",
                                   "gerarCodigoPython", "inspect",        "encrypt_string"};

}  // namespace

py::Object module() { return py::import("utils.pyx._dash"); }

py::Object module_file() { return module().attr("__file__"); }

py::Dict module_names() {
  // A shallow copy: rebinding a name in it leaves the module alone, but the functions and modules
  // it holds are shared by all sessions.
  py::Dict names = py::nb::borrow<py::Dict>(py::call_method(module().attr("__dict__"), "copy"));
  // The module's containers are one per process; each run gets its own.
  names["myparameters"] = py::Dict();
  names["columns_def"] = py::List();
  names["parent_dash"] = py::none();
  names["parent_dash_parameters"] = py::Dict();
  py::call_method(names, "pop", {key, py::none()});
  return names;
}

py::Dict current() {
  py::Object names = session::get(key);
  if (!py::is_dict(names)) {
    py::Dict fresh = module_names();
    // The namespace holds itself, so code that reads `contextoglobal` reaches this session's
    // dictionary and not the module's.
    fresh[key] = fresh;
    session::set(key, fresh);
    return fresh;
  }
  return py::nb::borrow<py::Dict>(names);
}

void adopt(py::Handle names) { session::set(key, names); }

py::Dict merge(std::initializer_list<py::Handle> mappings) {
  py::Dict merged = py::nb::borrow<py::Dict>(py::call_method(current(), "copy"));
  for (py::Handle mapping : mappings) py::call_method(merged, "update", {mapping});
  adopt(merged);
  return merged;
}

void clear_global_context() {
  for (const char* name : cleared) current()[name] = py::none();
}

py::Dict execute(py::Handle code) {
  py::Dict names = current();
  // One dictionary serves as globals and locals, so the code runs as a module would: functions it
  // defines can see its top-level names. `names` is taken beforehand, so the result is the
  // dictionary the code ran in even if it makes another one current.
  py::call(py::attribute("builtins", "exec"), {code, names, names});
  return names;
}

std::string scope_of(py::Handle names) {
  if (!py::is_dict(names)) return "";
  py::Object scope = py::call_method(names, "get", {scope_variable, ""});
  return py::is_missing(scope) ? std::string() : py::text(scope);
}

void start_scopes() { session::set(scopes_key, py::Dict()); }

namespace {
py::Dict scopes() {
  py::Object held = session::get(scopes_key);
  if (py::is_dict(held)) return py::nb::borrow<py::Dict>(held);
  py::Dict fresh;
  session::set(scopes_key, fresh);
  return fresh;
}
}  // namespace

namespace {
// A part of a scope's text, with the characters that separate its parts written as "%xx": a key
// or public id holding "|", "#" or "/" cannot read as another level or another number.
std::string scope_part(std::string_view text) {
  // "%" is escaped too, which keeps the results distinct: "a/b" gives "a%2Fb", while a literal
  // "a%2Fb" gives "a%252Fb".
  std::string part;
  for (char c : text) {
    const char* escaped = c == '%'   ? "%25"
                          : c == '/' ? "%2F"
                          : c == '#' ? "%23"
                          : c == '|' ? "%7C"
                                     : nullptr;
    if (escaped)
      part += escaped;
    else
      part += c;
  }
  return part;
}
}  // namespace

// With an empty host, code "12" and key "k" take "12/k|", and the same pair again takes "12/k#2|".
// A dashboard "7" with key "x" inside the first takes "12/k|7/x|". The None stored marks the scope
// as taken until its namespace is kept.
std::string take_scope(const std::string& host, std::string_view code, std::string_view key) {
  py::Dict taken = scopes();
  const std::string wanted = host + scope_part(code) + "/" + scope_part(key);
  std::string scope = wanted;
  for (int n = 2; taken.contains(py::str(scope + "|")); ++n) scope = wanted + "#" + std::to_string(n);
  scope += "|";
  taken[py::str(scope)] = py::none();
  return scope;
}

void free_inner_scopes(const std::string& scope) {
  py::Dict taken = scopes();
  py::List inner;
  for (py::Handle name : py::call_method(taken, "keys")) {
    std::string text = py::text(name);
    // Only longer names match, so the scope itself stays taken. The closing "|" keeps siblings
    // apart: "12/k|" is no prefix of "12/k#2|7/x|".
    if (text.size() > scope.size() && text.compare(0, scope.size(), scope) == 0) inner.append(name);
  }
  // The names are collected first because a Python dictionary must not change size while it is
  // iterated.
  for (py::Handle name : inner) py::call_method(taken, "pop", {name});
}

void keep_scope_names(const std::string& scope, py::Handle names) { scopes()[py::str(scope)] = names; }

py::Object scope_names(const std::string& scope) {
  py::Object names = py::call_method(scopes(), "get", {py::str(scope)});
  // A scope that is taken but has no namespace yet holds None, and reads the same as an unknown
  // one.
  return py::is_dict(names) ? names : py::none();
}

void print_log(py::Handle logger, std::string_view message) {
  if (!py::truth(session::get("print_log", false)) || !py::truth(logger)) return;
  py::call_method(logger, "info", {message});
}

}  // namespace viewer::names
