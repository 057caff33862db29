"""The apply dialog walks the entries in the order the file lists them, gives an entry of an
unknown type (or a known one in other letter case) its heading only, and stamps the stored
package after every complete apply, also of an empty package and also the second time."""

import pytest

from .conftest import button, texts
from .test_exchange import apply, entry, seal, store

CASES = {
    "empty": ([], []),
    "array order, unknown types": (
        [
            entry("SQL", 3, textofscript="select 1"),
            entry("Unknown", 1),
            # Not "SQL": a script that would fail must not run.
            entry("sql", 2, textofscript="select * from no_such_table"),
        ],
        ["Applying file #3 type SQL", "Applying file #1 type Unknown", "Applying file #2 type sql"],
    ),
}


@pytest.mark.parametrize("entries, headings", CASES.values(), ids=CASES.keys())
def test_entries_in_file_order_and_the_apply_time(b, on, grid, files, entries, headings):
    with on(b):
        stored = store(b, files, seal(entries))
        stamp = "select dtapply from packagesimport where id = %s"
        assert b.value(stamp, (stored,)) is None
        at = apply(b, grid, stored)
        assert not at.exception and not at.error
        assert [h.strip() for h in texts(at.subheader)] == headings
        assert texts(at.info) == ["Finished..."]
        first = b.value(stamp, (stored,))
        assert first is not None

        button(at, label=":material/save: Apply").click().run()
        assert not at.exception and not at.error
        assert texts(at.info) == ["Finished..."]
        assert b.value(stamp, (stored,)) > first
