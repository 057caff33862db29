from utils.library.css import setPageConfig
from utils.pyx._log_console import _init_log_console

setPageConfig("Sessões", "wide")
_init_log_console()
