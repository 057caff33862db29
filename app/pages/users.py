from utils.library.css import setPageConfig
from utils.pyx._user_console import _init_user_console

setPageConfig("Usuários", "wide")
_init_user_console()
