from utils.library.css import setPageConfig
from utils.pyx._dyndata_console import _init_dyndata_console

setPageConfig("Dados dinâmicos", "wide")
_init_dyndata_console()
