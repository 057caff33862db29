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

Such a press is first tried as a whole run of the page by this server, with the widget states
the page sent (the dialog's fields and its pressed button): a page that draws the same dialog
again at the same place, for the same record (`reopens()`), gets the press as if the dialog had
never gone, its save made through the access check as ever. Until the dialog is drawn again
the run's messages are held; a run that ends without it is dropped unseen, and the press is
answered as above, the screen left as it is; the next press is tried as a whole run again.

`install()` puts the hooks in the framework's place; the host calls it at start-up and the
pages when they leave their check. It is safe to repeat.
"""

import functools
from types import SimpleNamespace

import streamlit as st
from streamlit.cursor import LockedCursor
from streamlit.delta_generator import DeltaGenerator
from streamlit.delta_generator_singletons import context_dg_stack, get_dg_singleton_instance
from streamlit.proto.ClientState_pb2 import ClientState
from streamlit.proto.ForwardMsg_pb2 import ForwardMsg
from streamlit.runtime.app_session import AppSession
from streamlit.runtime.fragment import MemoryFragmentStorage, _make_fragment_identity
from streamlit.runtime.scriptrunner_utils.exceptions import RerunException
from streamlit.runtime.scriptrunner_utils.script_requests import RerunData
from streamlit.runtime.scriptrunner_utils.script_run_context import (
    ThreadState,
    get_script_run_ctx,
)
from streamlit.runtime.state.session_state import SessionState
from streamlit.type_util import get_object_name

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
        if fragment is _gone:
            return fragment  # writes nothing: asks no check (a whole run tried may have left one)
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


_REOPENING = "_qorva_reopening"
# What the framework names the body of every dialog: with the dialog's function and its place,
# it makes the dialog's fragment id, the same on every server.
_DIALOG_BODY = SimpleNamespace(
    __module__="streamlit.elements.dialog_decorator",
    __qualname__="_dialog_decorator.<locals>.wrap.<locals>.dialog_content",
)


class _Reopening:
    """A press in a dialog an earlier server drew, tried as a whole run of the page."""

    def __init__(self, request: ClientState):
        self.request = ClientState()
        self.request.CopyFrom(request)
        # A widget's id ends with the key the page gave it.
        self.keys = {
            w.id.split("-", 2)[2] for w in request.widget_states.widgets if w.id.count("-") >= 2
        }
        self.drawn = False  # the dialog is drawn again: the run goes to the page
        self.held: list | None = []  # the run's messages, until then
        self.shaping = True  # the run's messages are sent as the dialog's rerun
        self.answering = False  # the run was dropped: the press itself is answered now

    def spent(self) -> bool:
        """Whether the run ended without drawing the dialog and its press has been answered:
        the user's next press is tried as a whole run again, as what kept the dialog from
        being drawn (the database down, the user signed out) may have passed since."""
        return self.held is None and not self.drawn and not self.answering


def reopens(function, keys) -> bool:
    """Whether the dialog of `function` opened now would be the one the page's press was made in,
    for the same record: its fragment id is the one the press names, and the page sent the state
    of a widget with one of `keys` (the dialog's keys, named for its record)."""
    ctx = get_script_run_ctx()
    if ctx is None or _REOPENING not in ctx.session_state:
        return False
    waiting = ctx.session_state[_REOPENING]
    if waiting.drawn or not waiting.keys.intersection(keys):
        return False
    # A dialog is the next block of the event container; its body is that block's first place.
    cursor = get_dg_singleton_instance().event_dg._cursor
    if cursor is None:
        return False
    place = str([cursor.root_container, *cursor.parent_path, cursor.index, 0])
    name = get_object_name(function)
    identity = _make_fragment_identity(_DIALOG_BODY, delta_path=place, additional_hash_info=name)
    if identity.fragment_id != waiting.request.fragment_id:
        return False
    waiting.drawn = True
    return True


def sent_key(prefix: str) -> str | None:
    """In the whole run tried for a dialog an earlier server drew, the key of a widget the page
    sent that begins with `prefix` (None: none, or no such run): what a key counted by the
    earlier session (an editor's opening) was there."""
    ctx = get_script_run_ctx()
    if ctx is None or _REOPENING not in ctx.session_state:
        return None
    found = sorted(k for k in ctx.session_state[_REOPENING].keys if k.startswith(prefix))
    return found[0] if found else None


def _answered_rerun(request_rerun):
    @functools.wraps(request_rerun)
    def answered(self, client_state=None):
        fragment = client_state.fragment_id if client_state is not None else ""
        first = not getattr(self, _HAS_RUN, False)
        tried = getattr(self, _REOPENING, None)
        again = tried is not None and tried.spent()
        if fragment and first and (again or not self.has_fragment(fragment)):
            if (tried is None or again) and getattr(self, "_scriptrunner", None) is None:
                waiting = _Reopening(client_state)
                setattr(self, _REOPENING, waiting)
                self._session_state[_REOPENING] = waiting
                whole = ClientState()
                whole.CopyFrom(client_state)
                whole.fragment_id = ""
                return request_rerun(self, whole)
            self._fragment_storage.register(fragment, _gone)
        elif not fragment:
            setattr(self, _HAS_RUN, True)  # the page is drawn by this server from now on
        if fragment and tried is not None:
            tried.answering = False  # the press of the dropped run is answered by this one
        return request_rerun(self, client_state)

    answered._access_gate = True
    return answered


def _as_the_dialogs_run(waiting: _Reopening, msg):
    """The message of the whole run that drew the dialog again, as the dialog's own rerun would
    have sent it (None: not sent). The page shows the rest as the earlier server drew it; drawn
    again whole, the browser would mount the dialog's add-ons anew, losing their text."""
    kind = msg.WhichOneof("type")
    fragment = waiting.request.fragment_id
    if kind == "delta":
        return msg if msg.delta.fragment_id == fragment else None
    if kind in ("new_session", "script_finished"):
        del msg.metadata.run.fragment_ids[:]
        msg.metadata.run.fragment_ids.append(fragment)
    if kind == "script_finished":
        if msg.script_finished == ForwardMsg.FINISHED_SUCCESSFULLY:
            msg.script_finished = ForwardMsg.FINISHED_FRAGMENT_RUN_SUCCESSFULLY
        waiting.shaping = False  # the runs that follow are the session's own
    return msg


def _held_messages(enqueue):
    """Holds the messages of a whole run tried for a dialog an earlier server drew, until the
    dialog is drawn again, then sends them as the dialog's rerun; a run that ends without it is
    dropped, and the press answered as for a dialog this server does not hold."""

    @functools.wraps(enqueue)
    def held(self, msg):
        waiting = getattr(self, _REOPENING, None)
        if waiting is None or not waiting.shaping:
            return enqueue(self, msg)
        if waiting.drawn:
            kept, waiting.held = (waiting.held or []) + [msg], None
            setattr(self, _HAS_RUN, True)
            for each in kept:
                if waiting.shaping:
                    each = _as_the_dialogs_run(waiting, each)
                    if each is not None:
                        enqueue(self, each)
                else:
                    enqueue(self, each)
            return None
        waiting.held.append(msg)
        ended = msg.WhichOneof("type") == "script_finished"
        if ended and msg.script_finished != ForwardMsg.FINISHED_EARLY_FOR_RERUN:
            waiting.held, waiting.shaping, waiting.answering = None, False, True
            if _REOPENING in self._session_state:
                del self._session_state[_REOPENING]
            self._event_loop.call_soon(self.request_rerun, waiting.request)
        return None

    held._access_gate = True
    return held


def rerun_dialog() -> None:
    """Reruns the dialog being drawn alone, also in a whole run that draws it (the one that drew
    it again for a press on a page an earlier server drew), where the framework refuses a rerun
    of scope "fragment"."""
    ctx = get_script_run_ctx()
    fragment = ThreadState.get().fragment_id if ctx is not None else None
    if ctx is None or ctx.fragment_ids_this_run or not fragment:
        st.rerun(scope="fragment")
    raise RerunException(
        RerunData(
            query_string=ctx.query_string,
            page_script_hash=ctx.page_script_hash,
            fragment_id_queue=[fragment],
            is_fragment_scoped_rerun=True,
            cached_message_hashes=ctx.cached_message_hashes,
            context_info=ctx.context_info,
        )
    )


def install() -> None:
    if not getattr(AppSession._enqueue_forward_msg, "_access_gate", False):
        AppSession._enqueue_forward_msg = _held_messages(AppSession._enqueue_forward_msg)
    if not getattr(AppSession.request_rerun, "_access_gate", False):
        AppSession.request_rerun = _answered_rerun(AppSession.request_rerun)
    if not getattr(MemoryFragmentStorage.lookup, "_access_gate", False):
        MemoryFragmentStorage.lookup = _checked_lookup(MemoryFragmentStorage.lookup)
    if not getattr(SessionState._run_callback_and_record_rerun, "_access_gate", False):
        SessionState._run_callback_and_record_rerun = _checked_callback(
            SessionState._run_callback_and_record_rerun
        )
