from utils.library.css import setPageConfig
from utils.pyx._widget_studio import _init_widget_studio

setPageConfig("Editor de widgets", "wide")
_init_widget_studio()
