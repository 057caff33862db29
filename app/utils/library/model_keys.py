"""The language-model keys of the parameter store (sys_OPENAI_API_KEY, sys_GEMINI_API_KEY).

The configuration page keeps a key enciphered under the installation's code key; a key stored
before that is taken as it stands. An empty key stays "".
"""

from utils.library.crypt import DecryptError, code_key, decrypt_string, string_to_32_bytes
from utils.library.param import get_Param


def model_key(name: str) -> str:
    """The plain key stored under `name`, or ""."""
    stored = get_Param(name, "")
    stored = "" if stored is None else str(stored).strip()
    if not stored:
        return ""
    try:
        return decrypt_string(stored, string_to_32_bytes(code_key()))
    except DecryptError:
        return stored
