from utils.library.css import setPageConfig
from utils.pyx._settings_console import _init_settings_console

setPageConfig("Configurações", "wide")
_init_settings_console()
