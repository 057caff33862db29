"""The application as the server runs it: the entry, and our routes and middleware beside the
framework's.

`qorva serve` runs this `app`; `streamlit run web.py` does too (it finds the assignment below).
"""

import asyncio
import contextlib
import copy
from pathlib import Path

import streamlit as st
from qorva import signals
from streamlit import config
from streamlit.source_util import page_sort_key
from utils.library import access_gate
from utils.library.cookie import middleware, routes

HERE = Path(__file__).resolve().parent

_made: list[st.Page] = []


def _pages() -> list[st.Page]:
    """The application's pages: main.py at `/`, then every script of pages/ under its file's
    name, in the order and with the addresses the framework gives a pages folder.

    They are made once a process, on its first run (a page can only be made in one), and each
    run gets copies: a run marks the page it draws, and sessions run side by side. A script
    added to pages/ shows after a restart."""
    if not _made:
        scripts = sorted(
            (p for p in (HERE / "pages").glob("*.py") if not p.name.startswith(".")),
            key=page_sort_key,
        )
        made = [st.Page(HERE / "main.py", default=True)]
        made += [st.Page(script) for script in scripts if script.name != "__init__.py"]
        _made[:] = made
    return [copy.copy(page) for page in _made]


def entry() -> None:
    """Every run: the page the address names, drawn."""
    hidden = config.get_option("client.showSidebarNavigation") is False
    st.navigation(_pages(), position="hidden" if hidden else "sidebar", expanded=False).run()


@contextlib.asynccontextmanager
async def lifespan(_app):
    """Once the server has started, with its own signal handlers: a stop that `qorva serve` held
    while the server set itself up (qorva.signals) shuts it down as a signal of its own does."""
    signals.hand_on()
    # Before any session connects: a page that an earlier server drew asks at once.
    access_gate.install()
    try:
        yield
    except asyncio.CancelledError:
        # A stop asked twice: the server ends at once, without the application's own end, and
        # its loop cancels what still waits for that end as it closes. Nothing is left to do.
        return


app = st.App(entry, routes=routes(), middleware=middleware(), lifespan=lifespan)


def application(script: str | Path) -> st.App:
    """The same application on another entry script: the benchmarks serve plain scripts so."""
    return st.App(script, routes=routes(), middleware=middleware(), lifespan=lifespan)
