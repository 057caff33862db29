// utils.pyx._board_console: the dashboard list page.
#include "python/module.h"
#include "board_console/board_console.h"

namespace {
void _init_board_console() { board_console::draw_page(); }
}  // namespace

QORVA_MODULE(_board_console) {
  // The generator and the table browser are the page's; a missing one fails the import.
  module.imports({{"utils.library.boardcodegen", "gerarCodigoPython"},
                  {"utils.library.boardcodegen", "saveDashboardCode"},
                  {"utils.library.crud", "Crud"}});
  module.offer("_init_board_console", &_init_board_console,
               "Draws the dashboard list: record form, grants, editor, compiling, export and import.");
}
