// utils.pyx._package_console: the package page. Python objects of a package run with a copy of
// this module's names.
#include "python/module.h"
#include "package_console/package_console.h"
#include "shared/browser.h"

namespace {

void _init_package_console() { package_console::draw_page(); }

}  // namespace

QORVA_MODULE(_package_console) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"utils.library.crud", "Crud"},
                  {"utils.library.db", "Db"},
                  {"pydantic", "BaseModel"},
                  {"streamlit_ace", "st_ace"},
                  {"datetime", "datetime"},
                  {"utils.library.crypt", "encrypt_string"},
                  {"utils.library.crypt", "decrypt_string"},
                  {"utils.library.param", "get_Param"},
                  {"json"}});
  using browser::Kind;
  module.set("Packages", browser::record_model("Packages", {{"name", Kind::text}, {"version", Kind::text}}));
  module.offer("_init_package_console", &_init_package_console, "Draws the package page.");
}
