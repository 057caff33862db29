from utils.library.css import setPageConfig
from utils.pyx._dyntype_console import _init_dyntype_console

setPageConfig("Tipos de dados", "wide")
_init_dyntype_console()
