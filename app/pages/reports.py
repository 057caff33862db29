from utils.library.css import setPageConfig
from utils.pyx._report_console import _init_report_console

setPageConfig("Relatórios", "wide")
_init_report_console()
