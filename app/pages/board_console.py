from utils.library.css import setPageConfig
from utils.pyx._board_console import _init_board_console

setPageConfig("Dashboards", "wide")
_init_board_console()
