from utils.library.css import setPageConfig
from utils.pyx._profile_page import _profile_page

setPageConfig("Perfil", "wide")
_profile_page()
