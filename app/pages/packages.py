from utils.library.css import setPageConfig
from utils.pyx._package_console import _init_package_console

setPageConfig("Pacotes", "wide")
_init_package_console()
