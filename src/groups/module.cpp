// utils.pyx._group_console: the user group administration page.
#include "python/module.h"
#include "groups/groups.h"

namespace {
void _init_group_console() { groups::draw_page(); }
}  // namespace

QORVA_MODULE(_group_console) {
  module.offer("_init_group_console", &_init_group_console, "Draws the user group administration page.");
}
