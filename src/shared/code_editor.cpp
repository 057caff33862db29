/*
 * Draws the st_ace editor and numbers the openings of dialogs that contain one. The count lives in
 * the session, and opening_key() turns it into the widget key that a caller hands to edit().
 * reopen() or resume() must therefore run before opening_key() in the same run, or the editor is
 * drawn under the previous key.
 */
#include "shared/code_editor.h"

#include "python/classes.h"
#include "platform/session.h"
#include "platform/ui.h"
#include "python/values.h"

namespace code_editor {

std::string edit(py::Handle value, std::string_view key, const Options& options) {
  py::Dict kwargs;
  kwargs["value"] = py::is_missing(value) ? py::str("") : py::str(py::text(value));
  kwargs["language"] = py::str(options.language);
  kwargs["key"] = py::str(key);
  kwargs["auto_update"] = py::Value(options.auto_update).object;
  if (options.height) kwargs["height"] = py::integer(*options.height);
  if (options.font_size) kwargs["font_size"] = py::integer(*options.font_size);
  py::Object text = py::call_with(py::attribute("streamlit_ace", "st_ace"), {}, kwargs);
  return py::is_missing(text) ? std::string() : py::text(text);
}

namespace {

std::string openings_key(std::string_view key) { return std::string(key) + "__openings"; }

// A count that was never set, or is not an integer, reads as 0, so the first key for "sql" is
// "sql_0".
long long openings(std::string_view key) { return py::as_int(session::get(openings_key(key), 0)).value_or(0); }

}  // namespace

void reopen(std::string_view key) { session::set(openings_key(key), openings(key) + 1); }

void resume(std::string_view key) {
  const std::string prefix = std::string(key) + "_";
  py::Object sent = ui::sent_key(prefix);
  if (sent.is_none()) return;
  const std::string opening = py::text(sent).substr(prefix.size());
  // Other widgets may share the prefix: for "sql", the key "sql_3" leaves "3" and restores opening
  // 3, while "sql_run_1" leaves "run_1" and is ignored. The digit check also keeps std::stoll from
  // throwing on text that is no number.
  if (opening.empty() || opening.find_first_not_of("0123456789") != std::string::npos) return;
  session::set(openings_key(key), std::stoll(opening));
}

std::string opening_key(std::string_view key) { return std::string(key) + "_" + std::to_string(openings(key)); }

}  // namespace code_editor
