"""The identity of a control drawn without a key by an embedded or dialog dashboard.

The framework tells apart controls without a key by their arguments alone, so one dashboard drawn
twice on a page (embedded under two keys, or embedded and opened as a dialog) draws the same
control twice and fails. While the viewer runs a dashboard in a scope of its own, `scoped(scope)`
adds that scope to the identity of every element drawn without a key. The page's own dashboard
runs in no scope, and its elements keep the identity they have when it is drawn alone; elements
with a key keep theirs (the generated code puts the scope into the key).

`install()` puts the hook in the framework's place once; `scoped` calls it.
"""

import contextlib
import contextvars
import functools

from streamlit.elements.lib import utils as element_utils

_scope = contextvars.ContextVar("qorva_element_scope", default="")


def _with_scope(compute):
    @functools.wraps(compute)
    def compute_in_scope(element_type, user_key=None, **kwargs):
        scope = _scope.get()
        if scope and not user_key:
            kwargs["qorva_dashboard_scope"] = scope
        return compute(element_type, user_key, **kwargs)

    compute_in_scope._element_scope = True
    return compute_in_scope


def install() -> None:
    if not getattr(element_utils._compute_element_id, "_element_scope", False):
        element_utils._compute_element_id = _with_scope(element_utils._compute_element_id)


@contextlib.contextmanager
def scoped(scope: str):
    install()
    token = _scope.set(scope)
    try:
        yield
    finally:
        _scope.reset(token)
