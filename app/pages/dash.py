"""The dashboard page: the viewer runs the dashboard that the session or the address names.

The viewer's public names are this page's names too, and so the names that dashboard code
finds; other pages import some of them from here (filetoscreen, for one). Each run starts from
a fresh dictionary with containers of its own.
"""

from utils.library.cookie import write_cookie
from utils.pyx._dash import *  # noqa: F403


def fresh_namespace(names: dict) -> dict:
    """The page's names with new per-run containers; `contextoglobal` names the dictionary itself."""
    fresh = dict(names)
    fresh.update(myparameters={}, columns_def=[], parent_dash=None, parent_dash_parameters={})
    fresh["contextoglobal"] = fresh
    return fresh


if __name__ == "__main__":
    write_cookie()
    init_dash(fresh_namespace(globals()))  # noqa: F405
