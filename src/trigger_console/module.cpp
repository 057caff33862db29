// utils.pyx._trigger_console: the trigger administration page.
#include "python/module.h"
#include "shared/browser.h"
#include "shared/stored_code.h"
#include "trigger_console/trigger_console.h"

namespace {

void _init_triggers_companies() { trigger_console::draw_page(); }

py::Object decryptcode(py::Object code) { return stored_code::decryptcode(std::move(code)); }
py::Object nan_to_none(py::Object item) { return stored_code::nan_to_none(std::move(item)); }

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
  module.offer(
      "decryptcode", &decryptcode,
      "The plain text of a stored code value; other values unchanged; None (after an error box) when it "
      "does not decipher.",
      py::arg("code"));
  module.offer("nan_to_none", &nan_to_none, "A copy of item with NaN values (and the text nan) as None.",
               py::arg("item"));
}
