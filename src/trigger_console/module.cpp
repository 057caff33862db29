// utils.pyx._trigger_console: the trigger administration page.
#include "python/module.h"
#include "shared/browser.h"
#include "shared/stored_code.h"
#include "trigger_console/trigger_console.h"

namespace {

void _init_triggers_companies() { trigger_console::draw_page(); }

py::Object triggers_model() {
  using browser::Kind;
  return browser::record_model("Triggers", {{"connectionname", Kind::text},
                                            {"tablename", Kind::text},
                                            {"triggername", Kind::text},
                                            {"before_insert", Kind::boolean, false},
                                            {"before_update", Kind::boolean, false},
                                            {"before_delete", Kind::boolean, false},
                                            {"after_insert", Kind::boolean, false},
                                            {"after_update", Kind::boolean, false},
                                            {"after_delete", Kind::boolean, false},
                                            {"publicid", Kind::text},
                                            {"active", Kind::boolean, true}});
}

}  // namespace

QORVA_MODULE(_trigger_console) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"json"},
                  {"datetime"},
                  {"utils.library.db", "Db"},
                  {"utils.library.crud", "Crud"},
                  {"utils.library.crypt", "encrypt_string"},
                  {"utils.library.crypt", "decrypt_string"},
                  {"utils.library.crypt", "string_to_32_bytes"},
                  {"streamlit_ace", "st_ace"},
                  {"utils.library.util", "getTableMetadata"},
                  {"pages.menu", "menu"}});
  module.set("Triggers", triggers_model());

  module.offer("_init_triggers_companies", &_init_triggers_companies,
               "Draws the trigger administration page.");
  stored_code::offer(module);
}
