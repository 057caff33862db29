from utils.library.css import setPageConfig
from utils.pyx._trigger_console import _init_triggers_companies

setPageConfig("Triggers", "wide")
_init_triggers_companies()
