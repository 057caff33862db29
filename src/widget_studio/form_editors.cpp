/*
 * Draws a code editor through the streamlit_ace component and checks Python text with Python's own
 * compile. The two functions share no state: one turns settings and the user's stored preferences
 * into keyword arguments and returns the entered text, the other returns an error message or
 * nothing. Code is compiled here but not executed.
 */
#include "widget_studio/form_editors.h"

#include "platform/settings.h"
#include "python/classes.h"
#include "python/control.h"
#include "python/values.h"
#include "widget_studio/form_run.h"

namespace widget_form::editor {

std::string ace(py::Handle start, std::string_view key, const Settings& settings) {
  py::Dict options;
  options["language"] = py::str(settings.language);
  if (settings.vscode_keys) options["keybinding"] = py::str("vscode");
  if (settings.min_lines) options["min_lines"] = py::integer(*settings.min_lines);
  if (settings.height) options["height"] = py::integer(*settings.height);
  options["auto_update"] = py::Value(true).object;
  options["key"] = py::str(key);
  options["font_size"] = py::integer(settings::integer("sys_editor_font_size_" + user_key(), 14));
  if (settings.wrap)
    options["wrap"] = py::Value(settings::text("sys_editor_wrap_" + user_key(), "False") == "True").object;
  // A missing start becomes an empty string, and other values are converted to text first.
  py::Object text = py::is_missing(start) ? py::str("") : py::str(py::text(start));
  py::Object entered = py::call_with(py::attribute("streamlit_ace", "st_ace"), {text}, options);
  return py::is_missing(entered) ? std::string() : py::text(entered);
}

std::optional<std::string> syntax_error(std::string_view code, bool function_body) {
  std::string source;
  if (function_body) {
    // The header stands on a line of its own, so each line of the text is one line further.
    source = "def __function_body__():\n";
    // Each line gets one leading space to sit inside the function, so "a" becomes " a". Because
    // the test is <=, empty text still yields one line.
    size_t start = 0;
    while (start <= code.size()) {
      size_t end = code.find('\n', start);
      if (end == std::string_view::npos) end = code.size();
      source += " ";
      source.append(code.substr(start, end - start));
      source += "\n";
      start = end + 1;
    }
    // Gives the function a statement when the text is empty or holds only comments.
    source += " pass\n";
  } else {
    source = std::string(code);
  }
  std::optional<std::string> error;
  py::guard(
      [&] {
        py::call(py::attribute("builtins", "compile"), {source, "<string>", "exec"});
      },
      [&](const py::Failure& failure) {
        py::Handle exception = failure.exception;
        auto line = exception.is_none() ? std::nullopt : py::as_int(py::get(exception, "lineno", nullptr));
        if (!function_body || !line) {
          error = failure.message;
          return;
        }
        error = py::text(py::get(exception, "msg", "")) + " (<string>, line " +
                std::to_string(*line > 1 ? *line - 1 : 1) + ")";
      });
  return error;
}

}  // namespace widget_form::editor
