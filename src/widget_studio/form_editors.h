// The code editor add-on as the widget form and the code dialog draw it, with the user's font
// size and line wrapping.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "python/object.h"

namespace widget_form::editor {

struct Settings {
  const char* language = "python";
  bool vscode_keys = true;  // keybinding "vscode"
  std::optional<long long> min_lines = 5;
  std::optional<long long> height;
  bool wrap = true;  // follow the user's wrap setting
};

// Draws the editor starting with `start` (None: empty) under `key` and gives its text.
std::string ace(py::Handle start, std::string_view key, const Settings& settings);

// Compiles `code` without running it; the syntax error's text when it does not compile. As a
// function body, `return` is allowed and line numbers stay those of the text.
std::optional<std::string> syntax_error(std::string_view code, bool function_body);

}  // namespace widget_form::editor
