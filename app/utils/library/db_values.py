"""Values of PostgreSQL that Python's own types do not hold as they are, read and written so
that what comes back is what is stored:

- numeric: a float where the float says exactly the stored number (15 significant digits or
  fewer), else a Decimal, which keeps every digit; NaN is Decimal("NaN"), never a missing value;
- 'infinity' and '-infinity' of date, timestamp and timestamptz: `InfiniteDate` and
  `InfiniteDatetime`, a date (or time stamp) after (before) every other, printed and written
  back as PostgreSQL spells them.
"""

import math
from datetime import UTC, date, datetime
from decimal import Decimal

import psycopg
from psycopg.adapt import Dumper, Loader
from psycopg.pq import Format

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


class _NumericLoader(Loader):
    def load(self, data):
        return exact_number(bytes(data))


def _infinity_aware(oid: int, make):
    """A loader of the driver's own for `oid`, with PostgreSQL's two infinities read as `make`."""
    base_class = psycopg.adapters.get_loader(oid, Format.TEXT)

    class Aware(Loader):
        def __init__(self, loader_oid, context=None):
            super().__init__(loader_oid, context)
            self.base = base_class(loader_oid, context)

        def load(self, data):
            if data[:1] in (b"i", b"-") and bytes(data) in (b"infinity", b"-infinity"):
                return make(-1 if data[:1] == b"-" else 1)
            return self.base.load(data)

    return Aware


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
    """Sets a psycopg connection to read and write these values."""
    adapters = connection.adapters
    adapters.register_loader("numeric", _NumericLoader)
    adapters.register_loader("date", _infinity_aware(_DATE, InfiniteDate))
    adapters.register_loader("timestamp", _infinity_aware(_TIMESTAMP, InfiniteDatetime))
    adapters.register_loader(
        "timestamptz", _infinity_aware(_TIMESTAMPTZ, lambda sign: InfiniteDatetime(sign, True))
    )
    adapters.register_dumper(InfiniteDate, _DateInfinityDumper)
    adapters.register_dumper(InfiniteDatetime, _DatetimeInfinityDumper)
