"""Access asked again before the parts of a run that skip the page script's own check.

A page decides access at the top of its script, on every full run. A widget's callback runs
before that, and a fragment (a dialog too) reruns without the script around it, so a tab kept
open after a revocation would go on drawing and writing there. The page leaves its check in the
session (`CHECK`: a callable giving True while access holds, drawing nothing); before a
callback and before a fragment reruns alone, the framework's runner asks it. A failed check
skips the callback, and turns the fragment's rerun into a full one, where the page's own check
refuses with its message.

`install()` puts the two hooks in the framework's place; the host calls it at start-up and the
pages when they leave their check. It is safe to repeat.
"""

import functools

import streamlit as st
from streamlit.runtime.fragment import MemoryFragmentStorage
from streamlit.runtime.scriptrunner_utils.script_run_context import get_script_run_ctx
from streamlit.runtime.state.session_state import SessionState

CHECK = "_access_check"


def _holds() -> bool:
    ctx = get_script_run_ctx()
    if ctx is None:
        return True
    # The run's own state, which has no get(): asked by key.
    check = ctx.session_state[CHECK] if CHECK in ctx.session_state else None
    return check is None or bool(check())


def _rerun_whole_page() -> None:
    st.rerun()


def _checked_lookup(lookup):
    @functools.wraps(lookup)
    def checked(self, key):
        fragment = lookup(self, key)
        return fragment if _holds() else _rerun_whole_page

    checked._access_gate = True
    return checked


def _checked_callback(run_callback):
    @functools.wraps(run_callback)
    def checked(self, votes, run):
        if _holds():
            return run_callback(self, votes, run)
        votes.wants_interaction_default = True  # the run that follows refuses
        return None

    checked._access_gate = True
    return checked


def install() -> None:
    if not getattr(MemoryFragmentStorage.lookup, "_access_gate", False):
        MemoryFragmentStorage.lookup = _checked_lookup(MemoryFragmentStorage.lookup)
    if not getattr(SessionState._run_callback_and_record_rerun, "_access_gate", False):
        SessionState._run_callback_and_record_rerun = _checked_callback(
            SessionState._run_callback_and_record_rerun
        )
