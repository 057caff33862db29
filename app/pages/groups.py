from utils.library.css import setPageConfig
from utils.pyx._group_console import _init_group_console

setPageConfig("Grupos de usuários", "wide")
_init_group_console()
