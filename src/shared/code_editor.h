// The code editor add-on (st_ace), for the pages that edit stored code and SQL.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "python/object.h"

namespace code_editor {

struct Options {
  const char* language = "python";
  std::optional<long long> height;     // the add-on's own when absent
  bool auto_update = false;            // every change reaches the run, without an apply step
  std::optional<long long> font_size;  // the add-on's own when absent
};

// Draws the editor holding `value` (None shows as empty) and gives its text, "" for none.
std::string edit(py::Handle value, std::string_view key, const Options& options = {});

// An editor in a dialog the user may dismiss: the browser and the session keep a dismissed
// editor's text under its key, and the editor drawn again under that key would give it back
// while it shows the stored text. So each opening of the dialog (`reopen`) draws its editor
// under a key of its own (`opening_key`).
void reopen(std::string_view key);
std::string opening_key(std::string_view key);
// Such a dialog drawn again for a press on a page an earlier server drew (ui::reopens) goes on
// with the opening that page showed, so its editor keeps the text typed there.
void resume(std::string_view key);

}  // namespace code_editor
