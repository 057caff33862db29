// utils.pyx._settings_console: the configuration page.
#include "python/module.h"
#include "python/control.h"
#include "python/values.h"
#include "settings_console/settings_console.h"

namespace {

void _init_settings_console() { settings_console::draw_page(); }

std::string load_file(py::Object filename) { return settings_console::load_file(py::text(filename)); }

// The text is checked here because the next step dereferences the optional from py::as_text, so
// None or bytes must raise TypeError before that. The file name gets no such check and is
// converted with py::text.
void save_file(py::Object filename, py::Object text) {
  if (!py::as_text(text)) py::raise("TypeError", "save_file: text must be str, not " + py::type_name(text));
  settings_console::save_file(py::text(filename), *py::as_text(text));
}

// py::truth takes any Python value for the flag, so a caller need not pass a real bool. Called
// with no argument, rerun is false and nothing happens.
void clearcache(py::Object rerun) { settings_console::clear_cache(py::truth(rerun)); }

}  // namespace

QORVA_MODULE(_settings_console) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"streamlit_ace", "st_ace"},
                  {"utils.library.param", "get_Param"},
                  {"utils.library.param", "set_Param"},
                  {"utils.library.db", "Db"},
                  {"pages.menu", "menu"}});
  // Python code reads the three paths as module attributes. They come from constexpr constants in
  // the header, so rebinding an attribute from Python cannot change the path that C++ code uses.
  module.set("CONFIG_FILE_PATH", settings_console::config_file_path);
  module.set("SECRETS_FILE_PATH", settings_console::secrets_file_path);
  module.set("CSS_FILE_PATH", settings_console::css_file_path);

  // The names in py::arg are what Python callers may use as keywords, so renaming one breaks such
  // calls even though the C++ parameter is separate.
  module.offer("_init_settings_console", &_init_settings_console, "Draws the configuration page.");
  module.offer("load_file", &load_file, "The file's text in UTF-8; \"\" when there is no such file.",
               py::arg("filename"));
  module.offer("save_file", &save_file,
               "Writes text to the file in UTF-8, whole or not at all; the file keeps its permissions.",
               py::arg("filename"), py::arg("text"));
  module.offer("clearcache", &clearcache, "Reruns the page when rerun is true; otherwise does nothing.",
               py::arg("rerun", false));
}
