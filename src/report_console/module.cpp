// utils.pyx._report_console: the report administration page.
#include "python/module.h"
#include "platform/ui.h"
#include "python/control.h"
#include "report_console/report_console.h"
#include "shared/stored_code.h"

namespace {

void _init_report_console() { report_console::draw_page(); }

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
  stored_code::offer(module);
}
