"""The password rule: every stored password is PBKDF2-HMAC-SHA256 with its own salt."""

import hashlib
import re

import pytest
from utils.library.login import checkPassword, hashPassword

MD5_OF_ABC = hashlib.md5(b"abc").hexdigest()


def test_a_stored_form_checks_and_is_salted():
    first, second = hashPassword("Senha çé 1"), hashPassword("Senha çé 1")
    assert first != second
    assert first.startswith("pbkdf2_sha256$")
    assert not re.fullmatch(r"[0-9a-fA-F]{32}", first)
    assert checkPassword("Senha çé 1", first) and checkPassword("Senha çé 1", second)
    assert not checkPassword("senha çé 1", first)


def tampered(stored: str, part: int, value: str) -> str:
    pieces = stored.split("$")
    pieces[part] = value
    return "$".join(pieces)


GOOD = hashPassword("abc")


def named_without_salt(value):
    # The salt and digest are new at every collection, and the workers of a parallel run must
    # all collect the same test names.
    if not isinstance(value, str):
        return None
    _, _, salt, digest = GOOD.split("$")
    return value.replace(salt, "salt").replace(digest, "digest") if value else None


@pytest.mark.parametrize(
    "typed, stored, matches",
    [
        ("abc", MD5_OF_ABC, True),  # the older, unsalted form still logs in
        ("abc", MD5_OF_ABC.upper(), False),  # in capitals it matches nothing
        ("abd", MD5_OF_ABC, False),
        ("", "", False),
        ("", None, False),
        ("abc", None, False),
        ("abc", "abc", False),  # a password stored in clear is not accepted
        ("abc", tampered(GOOD, 0, "pbkdf2_sha1"), False),
        ("abc", tampered(GOOD, 1, "999999999999"), False),  # a forged cost is refused
        ("abc", tampered(GOOD, 1, "-5"), False),
        ("abc", tampered(GOOD, 2, "***"), False),
        ("abc", tampered(GOOD, 3, ""), False),
        ("abc", GOOD + "$", False),
        (None, GOOD, False),
    ],
    ids=lambda value: named_without_salt(value),
)
def test_check(typed, stored, matches):
    assert checkPassword(typed, stored) is matches


def test_hashing_nothing_is_refused():
    with pytest.raises(TypeError):
        hashPassword(None)
