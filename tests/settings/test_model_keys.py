"""What the chat module reads back of a key that the configuration page stored."""

import pytest
from utils.library.crypt import code_key, encrypt_string, string_to_32_bytes
from utils.library.model_keys import model_key


@pytest.mark.parametrize(
    "stored, read",
    [
        (None, ""),
        ("", ""),
        ("sk-plain", "sk-plain"),
        ("sealed", "sk-sealed"),
        ("foreign", None),
    ],
)
def test_model_keys_read_back_plain(store, stored, read):
    # Sealed here, not at collection: a cipher text differs each time, and every worker of a
    # parallel run must collect the same test names.
    if stored == "sealed":
        stored = encrypt_string("sk-sealed", string_to_32_bytes(code_key()))
    elif stored == "foreign":
        stored = encrypt_string("sk-foreign", string_to_32_bytes("another installation"))
    if stored is not None:
        store.put(sys_OPENAI_API_KEY=stored)
    # A key sealed under another installation's code key is no key here: handed on unread.
    assert model_key("sys_OPENAI_API_KEY") == (stored if read is None else read)
