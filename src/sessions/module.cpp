// utils.pyx._log_console: the live session viewer.
#include "python/module.h"
#include "sessions/viewer.h"

namespace {
void _init_log_console() { session_viewer::draw_page(); }
}  // namespace

QORVA_MODULE(_log_console) {
  module.offer("_init_log_console", &_init_log_console, "Draws the live session viewer.");
}
