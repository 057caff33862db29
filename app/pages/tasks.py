from utils.library.css import setPageConfig
from utils.pyx._task_console import _init_task_console

setPageConfig("Tarefas", "wide")
_init_task_console()
