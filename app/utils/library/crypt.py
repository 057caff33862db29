"""Authenticated encryption of texts (AES-256-GCM): a wrong key or a changed byte raises.

    key = string_to_32_bytes(code_key())
    token = encrypt_string("print(1)", key)      # text
    decrypt_string(token, key)                   # "print(1)"

The one-argument forms use the package key of the installation ([qorva] package_key of the
secrets file), with which packages are sealed for other installations that share it.
"""

import base64
import binascii
import hashlib
import os

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from utils.library.resources import installation_secret

VERSION = b"\x01"  # first byte of every token: the format below
NONCE_BYTES = 12
# Stored code (tasks, triggers, reports) is plain, or this marker line and a token under the
# code key.
CODE_PREFIX = "{CRYPT2}|\n"


class DecryptError(ValueError):
    """The token was not made with this key, or it was changed."""


def string_to_32_bytes(secret) -> bytes:
    """The 256-bit key of a secret text: its SHA-256 digest. The same text gives the same key."""
    data = secret if isinstance(secret, bytes) else str(secret).encode("utf-8")
    return hashlib.sha256(data).digest()


def code_key() -> str:
    """The installation's secret for stored code ([qorva] code_key of the secrets file)."""
    return installation_secret("code_key")


def plain_code(stored) -> str:
    """The text of a stored code value: plain as it is, or the enciphered form deciphered; ""
    for None."""
    text = "" if stored is None else str(stored)
    if not text.startswith(CODE_PREFIX):
        return text
    return decrypt_string(text.replace(CODE_PREFIX, ""), string_to_32_bytes(code_key()))


def package_key() -> str:
    return installation_secret("package_key")


def _key(key) -> bytes:
    if key is None:
        return string_to_32_bytes(package_key())
    if isinstance(key, (bytes, bytearray)) and len(key) == 32:
        return bytes(key)
    return string_to_32_bytes(key)  # a secret text: derive its key


def encrypt_string(text, key=None) -> str:
    """The token of `text` under a 32-byte key (or a secret text), as URL-safe base64 text."""
    nonce = os.urandom(NONCE_BYTES)
    sealed = AESGCM(_key(key)).encrypt(nonce, str(text).encode("utf-8"), VERSION)
    return base64.urlsafe_b64encode(VERSION + nonce + sealed).decode("ascii")


def decrypt_string(token, key=None) -> str:
    """The text of a token that encrypt_string made with the same key; text or bytes."""
    try:
        data = token.decode("ascii") if isinstance(token, (bytes, bytearray)) else str(token)
        raw = base64.urlsafe_b64decode("".join(data.split()).encode("ascii"))
    except (UnicodeError, binascii.Error, ValueError):
        raise DecryptError("Texto cifrado inválido") from None
    if len(raw) < 1 + NONCE_BYTES + 16 or raw[:1] != VERSION:
        raise DecryptError("Texto cifrado inválido")
    nonce, sealed = raw[1 : 1 + NONCE_BYTES], raw[1 + NONCE_BYTES :]
    try:
        return AESGCM(_key(key)).decrypt(nonce, sealed, VERSION).decode("utf-8")
    except (InvalidTag, UnicodeDecodeError):
        raise DecryptError("Não foi possível decifrar: chave errada ou conteúdo alterado") from None
