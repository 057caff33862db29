"""Access asked again before the parts of a run that skip the page script's own check.

A page decides access at the top of its script, on every full run. A widget's callback runs
before that, and a fragment (a dialog too) reruns without the script around it, so a tab kept
open after a revocation would go on drawing and writing there. The page leaves its check in the
session (`CHECK`: a callable giving True while access holds, drawing nothing); before a
callback and before a fragment reruns alone, the framework's runner asks it. A failed check
skips the callback, and turns the fragment's rerun into a full one, where the page's own check
refuses with its message.

A check the system database cannot answer (stopped, restarting) refuses too, but leaves the
screen as it is: a dialog stays open with what was typed in it, and the same press, once the
database answers, does what it would have done. The message shows in the place the dialog keeps
for it at its top (`message_place()`), or above the page where the fragment keeps none.

A page drawn by an earlier server (the page reconnects to one started again on its address: a
new session, that has drawn nothing) still shows its open dialog, and a press there asks for a
rerun of a fragment this server does not hold. The framework drops such a request without a
word; here the first requests of a session that has not run the page yet are answered instead by
a run that leaves the screen as it is (the text typed stays, to be copied) and says that nothing
was saved (`GONE`).

`install()` puts the hooks in the framework's place; the host calls it at start-up and the
pages when they leave their check. It is safe to repeat.
"""

import functools

import streamlit as st
from streamlit.cursor import LockedCursor
from streamlit.delta_generator import DeltaGenerator
from streamlit.delta_generator_singletons import context_dg_stack
from streamlit.runtime.app_session import AppSession
from streamlit.runtime.fragment import MemoryFragmentStorage
from streamlit.runtime.scriptrunner_utils.script_run_context import (
    ThreadState,
    get_script_run_ctx,
)
from streamlit.runtime.state.session_state import SessionState

from utils.library.db import LOST, SystemDatabaseLost, lost_unsaid

CHECK = "_access_check"
_VERDICT = "_qorva_access_verdict"


def _holds(state=None) -> bool:
    """The session's check, asked once a run: a callback and the fragment rerun it leads to
    share one answer. `state`: the session's state as the caller holds it (else the run's)."""
    ctx = get_script_run_ctx()
    if ctx is None:
        return True
    state = ctx.session_state if state is None else state
    # The framework gives each run, and each fragment run, a new cursors mapping.
    kept = getattr(ctx, _VERDICT, None)
    if kept is not None and kept[0] is ctx.cursors:
        return kept[1]
    check = state[CHECK] if CHECK in state else None
    try:
        with lost_unsaid():
            verdict = check is None or bool(check())
    except SystemDatabaseLost:
        verdict = _UNANSWERED
    setattr(ctx, _VERDICT, (ctx.cursors, verdict))
    return verdict


_UNANSWERED = None  # neither True nor False: the database did not answer


def _rerun_whole_page() -> None:
    st.rerun()


_PLACES = "_qorva_message_places"


def message_place() -> None:
    """Keeps, inside the dialog being drawn (at the start of its body), the place for the message
    of a rerun of it that the system database does not let through: just after the dialog's
    body, so that drawing the message there leaves the body as the user left it."""
    ctx = get_script_run_ctx()
    stack = context_dg_stack.get()
    fragment = ThreadState.get().fragment_id if ctx is not None else None
    # The body's container is the last of the stack; the dialog's next place follows it.
    dialog = stack[-2] if len(stack) > 1 else None
    after = dialog._cursor if dialog is not None else None
    if not fragment or after is None:
        return
    place = DeltaGenerator(
        root_container=after.root_container,
        cursor=LockedCursor(after.root_container, parent_path=after.parent_path, index=after.index),
        parent=dialog,
    )
    places = ctx.session_state[_PLACES] if _PLACES in ctx.session_state else {}
    places[fragment] = [place, False]  # the place, and whether it shows the message
    ctx.session_state[_PLACES] = places


def _message_place(fragment: str):
    state = get_script_run_ctx().session_state
    return state[_PLACES].get(fragment) if _PLACES in state else None


def _keep_the_screen(fragment: str) -> None:
    """The run ends before the fragment is drawn again, so what it shows stays, the typed text
    in its editors too; the message shows in the dialog's place for it (a message drawn inside
    the body would make the framework drop what the body did not draw again)."""
    kept = _message_place(fragment)
    if kept is None:
        st.toast(LOST, icon=":material/cloud_off:", duration="long")
    else:
        kept[0].error(LOST, icon=":material/cloud_off:")
        kept[1] = True
    st.stop()


def _clear_message(fragment: str) -> None:
    kept = _message_place(fragment)
    if kept is not None and kept[1]:
        kept[0].empty()
        kept[1] = False


def _checked_lookup(lookup):
    @functools.wraps(lookup)
    def checked(self, key):
        fragment = lookup(self, key)
        verdict = _holds()
        if verdict is _UNANSWERED:
            _keep_the_screen(key)
        if verdict:
            _clear_message(key)
        return fragment if verdict else _rerun_whole_page

    checked._access_gate = True
    return checked


def _checked_callback(run_callback):
    @functools.wraps(run_callback)
    def checked(self, votes, run):
        verdict = _holds(self)
        if verdict:
            return run_callback(self, votes, run)
        if verdict is _UNANSWERED:
            return None  # the run that follows says so, and redraws nothing
        votes.wants_interaction_default = True  # the run that follows refuses
        return None

    checked._access_gate = True
    return checked


GONE = "Nada foi salvo: o servidor foi reiniciado. O texto continua aqui; copie-o e recarregue a página."
_HAS_RUN = "_qorva_has_run"


def _gone() -> None:
    """The stand-in for a fragment drawn by an earlier server: the run ends before anything is
    drawn again, so the screen stays as the user left it, and the message says so."""
    st.toast(GONE, icon=":material/sync_problem:", duration="long")
    st.stop()


def _answered_rerun(request_rerun):
    @functools.wraps(request_rerun)
    def answered(self, client_state=None):
        fragment = client_state.fragment_id if client_state is not None else ""
        first = not getattr(self, _HAS_RUN, False)
        if fragment and first and not self.has_fragment(fragment):
            self._fragment_storage.register(fragment, _gone)
        elif not fragment:
            setattr(self, _HAS_RUN, True)  # the page is drawn by this server from now on
        return request_rerun(self, client_state)

    answered._access_gate = True
    return answered


def install() -> None:
    if not getattr(AppSession.request_rerun, "_access_gate", False):
        AppSession.request_rerun = _answered_rerun(AppSession.request_rerun)
    if not getattr(MemoryFragmentStorage.lookup, "_access_gate", False):
        MemoryFragmentStorage.lookup = _checked_lookup(MemoryFragmentStorage.lookup)
    if not getattr(SessionState._run_callback_and_record_rerun, "_access_gate", False):
        SessionState._run_callback_and_record_rerun = _checked_callback(
            SessionState._run_callback_and_record_rerun
        )
