// utils.pyx._report_console: the report administration page.
#include "python/module.h"
#include "platform/ui.h"
#include "python/control.h"
#include "report_console/report_console.h"
#include "shared/stored_code.h"

namespace {

void _init_report_console() { report_console::draw_page(); }

py::Object decryptcode(py::Object code) { return stored_code::decryptcode(std::move(code)); }
py::Object nan_to_none(py::Object item) { return stored_code::nan_to_none(std::move(item)); }

}  // namespace

QORVA_MODULE(_report_console) {
  module.imports({{"streamlit", nullptr, "st"},
                  {"utils.library.db", "Db"},
                  {"utils.library.crud", "Crud"},
                  {"utils.library.reportengine", "viewReport"},
                  {"utils.library.reportengine", "run_report"}});
  // The rich-text editor is optional: without it the editors warn in their "Html" mode.
  py::guard([&] { module.set("quill", py::import("streamlit_quill")); }, [](const py::Failure&) {});

  module.offer("_init_report_console", &_init_report_console, "Draws the report administration page.");
  module.offer(
      "decryptcode", &decryptcode,
      "The plain text of a stored code value; other values unchanged; None (after an error box) when it "
      "does not decipher.",
      py::arg("code"));
  module.offer("nan_to_none", &nan_to_none, "A copy of item with NaN values (and the text nan) as None.",
               py::arg("item"));
}
