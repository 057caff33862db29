"""Dates from date masks such as "DATE:9999/-1/01" (the first day of last month)."""

import calendar
import re
from datetime import date, datetime, timedelta

_MASK = re.compile(r"\s*([+-]?\d+)\s*/\s*([+-]?\d+)\s*/\s*([+-]?\d+)\s*")


def _field(text: str, current: int, nines: int) -> tuple[str, int]:
    """('now' | 'shift' | 'fixed', number) for one field of a date mask."""
    if text[0] in "+-":
        return "shift", int(text)
    if len(text) >= nines and set(text) == {"9"}:
        return "now", current
    return "fixed", int(text)


def gen_DateTime(expression: str, today: date | None = None) -> str:
    """A date from a date mask, as the text "%Y-%m-%d".

    The mask is "9999/99/99" (year/month/day), optionally after "DATE:". In each field nines
    take today's value, a number with a sign shifts today's value, and a plain number is fixed;
    the day is kept within the month. "DATE:9999/-1/01" is the first day of last month,
    "DATE:9999/-1/31" its last day, "9999/99/-1" yesterday. A plain date such as "2026-01-31"
    is taken as it is.

    Parameters
    ----------
    expression : str
        The mask or the date.
    today : datetime.date, optional
        The day the mask counts from. Default: today.

    Returns
    -------
    str
        The date, such as "2026-01-31".
    """
    text = str(expression).strip()
    if text.upper().startswith("DATE:"):
        text = text[5:].strip()
    base = today or date.today()
    if isinstance(base, datetime):
        base = base.date()
    try:
        return datetime.fromisoformat(text).date().isoformat()
    except ValueError:
        pass
    match = _MASK.fullmatch(text)
    if not match:
        raise ValueError(f"gen_DateTime: {expression!r} não é uma data nem a máscara 9999/99/99")
    (ykind, y), (mkind, m), (dkind, d) = (
        _field(match.group(1), base.year, 1),
        _field(match.group(2), base.month, 2),
        _field(match.group(3), base.day, 2),
    )
    year = base.year + y if ykind == "shift" else y
    month = base.month + m if mkind == "shift" else m
    if mkind != "shift" and not 1 <= month <= 12:
        raise ValueError(f"gen_DateTime: mês {month} inválido em {expression!r}")
    year, month = year + (month - 1) // 12, (month - 1) % 12 + 1
    if not 1 <= year <= 9999:
        raise ValueError(f"gen_DateTime: ano {year} inválido em {expression!r}")
    last = calendar.monthrange(year, month)[1]
    if dkind == "shift":
        result = date(year, month, min(base.day, last)) + timedelta(days=d)
    else:
        if d < 1:
            raise ValueError(f"gen_DateTime: dia {d} inválido em {expression!r}")
        result = date(year, month, min(d, last))
    return result.isoformat()
