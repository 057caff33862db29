"""Values of PostgreSQL that Python's own types do not hold as they are, read and written so
that what comes back is what is stored:

- numeric: a float where the float says exactly the stored number (15 significant digits or
  fewer), else a Decimal, which keeps every digit; NaN is Decimal("NaN"), never a missing value;
- 'infinity' and '-infinity' of date, timestamp and timestamptz: `InfiniteDate` and
  `InfiniteDatetime`, a date (or time stamp) after (before) every other, printed and written
  back as PostgreSQL spells them.
"""

import math
import re
from datetime import UTC, date, datetime
from decimal import Decimal

import numpy as np
import pandas as pd
import psycopg
from psycopg.adapt import Dumper, Loader, Transformer
from psycopg.pq import Format
from psycopg.types.numeric import FloatLoader

_DATE, _TIMESTAMP, _TIMESTAMPTZ, _NUMERIC = 1082, 1114, 1184, 1700
_WORDS = {1: "infinity", -1: "-infinity"}


class _Infinite:
    """What the two infinite kinds share: a sign, the text PostgreSQL gives, and an order in
    which +infinity follows (and -infinity precedes) every value of the base type."""

    __slots__ = ()
    sign: int

    def __str__(self) -> str:
        return _WORDS[self.sign]

    def isoformat(self, *_args, **_kwargs) -> str:
        return _WORDS[self.sign]

    def strftime(self, _format: str) -> str:
        return _WORDS[self.sign]

    def __format__(self, _spec: str) -> str:
        return _WORDS[self.sign]

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.sign})"

    def __reduce__(self):
        return type(self), (self.sign, *self._extra())

    def __reduce_ex__(self, _protocol):  # datetime's own would make one from its bytes
        return self.__reduce__()

    def _extra(self) -> tuple:
        return ()

    def _rank(self, other) -> int:
        """-1, 0 or 1: self against another value of the base type (or NotImplemented)."""
        if isinstance(other, _Infinite):
            return (self.sign > other.sign) - (self.sign < other.sign)
        return self.sign

    def __eq__(self, other):
        return isinstance(other, _Infinite) and other.sign == self.sign

    def __ne__(self, other):
        return not self.__eq__(other)

    def __hash__(self):
        return hash((type(self).__name__, self.sign))

    def __lt__(self, other):
        return self._rank(other) < 0

    def __le__(self, other):
        return self._rank(other) <= 0

    def __gt__(self, other):
        return self._rank(other) > 0

    def __ge__(self, other):
        return self._rank(other) >= 0


class InfiniteDate(_Infinite, date):
    """The date 'infinity' (sign 1) or '-infinity' (sign -1)."""

    __slots__ = ("sign",)

    def __new__(cls, sign: int):
        edge = date.max if sign > 0 else date.min
        made = date.__new__(cls, edge.year, edge.month, edge.day)
        object.__setattr__(made, "sign", 1 if sign > 0 else -1)
        return made


class InfiniteDatetime(_Infinite, datetime):
    """The time stamp 'infinity' (sign 1) or '-infinity' (sign -1); with a zone (UTC) when it
    is a timestamptz."""

    __slots__ = ("sign",)

    def __new__(cls, sign: int, zoned: bool = False):
        edge = datetime.max if sign > 0 else datetime.min
        made = datetime.__new__(
            cls, *edge.timetuple()[:6], edge.microsecond, tzinfo=UTC if zoned else None
        )
        object.__setattr__(made, "sign", 1 if sign > 0 else -1)
        return made

    def _extra(self) -> tuple:
        return (self.tzinfo is not None,)

    def astimezone(self, _tz=None):  # the same instant in every zone
        return self

    def replace(self, *_args, **kwargs):
        if set(kwargs) <= {"tzinfo"}:
            return InfiniteDatetime(self.sign, kwargs.get("tzinfo", self.tzinfo) is not None)
        return self


def is_infinite(value) -> bool:
    """Whether a value is one of PostgreSQL's infinite dates or time stamps."""
    return isinstance(value, _Infinite)


def database_text(value):
    """The text PostgreSQL reads back into the value's own column, for a value that JSON does
    not carry as it is: a Decimal, a float infinity or NaN, an infinite date; None for others."""
    if isinstance(value, Decimal):
        return str(value) if not value.is_infinite() else ("Infinity" if value > 0 else "-Infinity")
    if isinstance(value, float) and not math.isfinite(value):
        return "NaN" if math.isnan(value) else ("Infinity" if value > 0 else "-Infinity")
    if is_infinite(value):
        return str(value)
    if isinstance(value, datetime) and value.tzinfo is not None:  # an offset of seconds too
        return value.isoformat()
    return None


# -- reading -------------------------------------------------------------------------------------

_EXACT_DIGITS = 15  # a decimal of this many significant digits or fewer survives a float


def exact_number(text: bytes):
    """A numeric's text as a float when the float gives back the same number, else a Decimal."""
    if text == b"NaN":
        return Decimal("NaN")
    if text in (b"Infinity", b"-Infinity"):
        return float(text)
    significant = text.lstrip(b"-").replace(b".", b"").lstrip(b"0")
    if b"." in text:
        significant = significant.rstrip(b"0")
    if len(significant) <= _EXACT_DIGITS:
        number = float(text)
        if number == 0.0 or 1e-300 < abs(number) < 1e300:
            return number
    return Decimal(text.decode("ascii"))


class ExactNumericLoader(Loader):
    """numeric: a float where it is exact, else a Decimal (`exact_number`)."""

    def load(self, data):
        # The common case first: fewer than 16 characters are at most 15 digits.
        if len(data) < 16 and data != b"NaN":
            return float(data)
        return exact_number(bytes(data))


_ZONED = re.compile(
    r"(\d{5,})-(\d\d)-(\d\d) (\d\d:\d\d:\d\d(?:\.\d+)?)([+-])(\d\d)(?::(\d\d))?(?::(\d\d))?"
)


def _far_instant(text: str):
    """A timestamptz past the year 9999 in the session's zone (PostgreSQL holds it, a Python
    datetime does not), as a pandas time stamp in UTC; None for any other text."""
    found = _ZONED.fullmatch(text)
    if found is None:
        return None
    year, month, day, clock, sign, hours, minutes, seconds = found.groups()
    local = np.datetime64(f"{year}-{month}-{day}T{clock}", "us")
    offset = np.timedelta64(int(hours) * 3600 + int(minutes or 0) * 60 + int(seconds or 0), "s")
    return pd.Timestamp(local - offset if sign == "+" else local + offset).tz_localize("UTC")


def beyond_datetime(value) -> bool:
    """Whether a date or time stamp is one that Python's datetime cannot hold: an infinity, or a
    time stamp past the year 9999."""
    return is_infinite(value) or (isinstance(value, pd.Timestamp) and value.year > 9999)


def _infinity_aware(oid: int, make):
    """A loader of the driver's own for `oid`, with PostgreSQL's two infinities read as `make`
    (and, for a timestamptz, an instant past the year 9999 as `_far_instant`)."""
    base_class = psycopg.adapters.get_loader(oid, Format.TEXT)

    class Aware(Loader):
        def __init__(self, loader_oid, context=None):
            super().__init__(loader_oid, context)
            self.base = base_class(loader_oid, context)

        def load(self, data):
            if data[:1] in (b"i", b"-") and bytes(data) in (b"infinity", b"-infinity"):
                return make(-1 if data[:1] == b"-" else 1)
            try:
                return self.base.load(data)
            except psycopg.DataError:
                far = _far_instant(bytes(data).decode()) if oid == _TIMESTAMPTZ else None
                if far is None:
                    raise
                return far

    return Aware


def zoned_time_stamp_loader() -> Loader:
    """The loader of a timestamptz text that the reads use: the driver's, with the infinities and
    the instants past the year 9999 read as the other reads have them."""
    aware = _infinity_aware(_TIMESTAMPTZ, lambda sign: InfiniteDatetime(sign, True))
    return aware(_TIMESTAMPTZ, None)


class _InfinityDumper(Dumper):
    def dump(self, obj):
        return str(obj).encode("ascii")


class _DateInfinityDumper(_InfinityDumper):
    oid = _DATE


class _TimestampInfinityDumper(_InfinityDumper):
    oid = _TIMESTAMP


class _DatetimeInfinityDumper(_InfinityDumper):
    """A zoned infinity as a timestamptz, a naive one as a timestamp."""

    oid = _TIMESTAMPTZ

    def get_key(self, obj, format):
        return self.cls if obj.tzinfo is not None else (self.cls,)

    def upgrade(self, obj, format):
        return self if obj.tzinfo is not None else _TimestampInfinityDumper(self.cls)


def prepare(connection) -> None:
    """Sets a psycopg connection to read numerics as floats and to write the infinite dates.

    The driver's own loaders are many times quicker than any of ours, so they read what they
    read exactly: numerics of up to 15 digits as floats, dates and time stamps. A result with a
    numeric column of more digits is read by `exact_rows`; one that holds an infinity, which the
    driver refuses, is read again by a cursor that `read_infinities` set (see `beyond_driver`)."""
    adapters = connection.adapters
    adapters.register_loader("numeric", FloatLoader)
    adapters.register_dumper(InfiniteDate, _DateInfinityDumper)
    adapters.register_dumper(InfiniteDatetime, _DatetimeInfinityDumper)


def _beyond_driver(error: BaseException) -> bool:
    """Whether the driver refused to read a date or time stamp that Python's types cannot hold
    (PostgreSQL's infinities): the statement ran, only its rows were not read."""
    text = str(error)
    return (
        isinstance(error, psycopg.DataError)
        and getattr(error, "sqlstate", None) is None
        and ("too large" in text or "too small" in text)
    )


def _needs_exact_rows(cursor) -> bool:
    """Whether the cursor's current result has a numeric column that a float may not hold: one
    of more than 15 digits, or of none declared (a sum, a plain numeric)."""
    return any(
        column.type_code == _NUMERIC
        and (column.precision is None or column.precision > _EXACT_DIGITS)
        for column in cursor.description or ()
    )


def read_numerics_exactly(cursor) -> bool:
    """Has the cursor read numerics exactly (`ExactNumericLoader`) when its current result has a
    column that a float may not hold; whether it has."""
    if not _needs_exact_rows(cursor):
        return False
    cursor.adapters.register_loader("numeric", ExactNumericLoader)
    return True


def _reread(cursor, start: int, stop: int) -> list:
    """Rows start to stop of the cursor's current result, read by a reader of the cursor's
    loaders as they are now (the driver's own keep those it had when the statement ran)."""
    reader = Transformer(cursor)
    reader.set_pgresult(cursor.pgresult)
    return reader.load_rows(start, stop, tuple)


def read_rows(cursor, start: int, stop: int, fetch) -> list:
    """Rows start to stop of the cursor's current result, which `fetch()` reads as the driver
    does; numerics exactly where a float may not hold them, and the infinite dates where the
    driver refuses them. The result is read again from what the server sent, never asked
    again: it may be a write's."""
    if read_numerics_exactly(cursor):
        fetch = None
    if fetch is not None:
        try:
            return fetch()
        except psycopg.DataError as error:
            if not _beyond_driver(error):
                raise
    try:
        return _reread(cursor, start, stop)
    except psycopg.DataError as error:
        if not _beyond_driver(error):
            raise
    read_infinities(cursor)
    return _reread(cursor, start, stop)


def read_infinities(cursor) -> None:
    """Sets a cursor to read PostgreSQL's infinite dates and time stamps."""
    adapters = cursor.adapters
    adapters.register_loader("date", _infinity_aware(_DATE, InfiniteDate))
    adapters.register_loader("timestamp", _infinity_aware(_TIMESTAMP, InfiniteDatetime))
    adapters.register_loader(
        "timestamptz", _infinity_aware(_TIMESTAMPTZ, lambda sign: InfiniteDatetime(sign, True))
    )
