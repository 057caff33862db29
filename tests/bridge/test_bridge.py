"""The bridge as Python sees it: offered functions, callables, with/guard, rows, stored code."""

import gc
import inspect
import math
from decimal import Decimal

import pandas as pd
import pytest


def test_offered_functions_have_signatures_and_docs(probe):
    assert str(inspect.signature(probe.make_twice)) == "(factor=2)"
    assert str(inspect.signature(probe.guarded_with)) == "(manager, body)"
    assert probe.rows_of.__doc__ == "A frame read as rows of plain values."
    assert probe.make_twice.__module__ == "bridge_probe"


def test_callable_binds_arguments_and_is_seen_by_the_collector(probe):
    twice = probe.make_twice(3)
    assert twice(4) == 12
    assert twice.__qualname__ == "probe.twice" and twice.__name__ == "twice"
    assert str(inspect.signature(twice)) == "(arg0)"
    assert twice.args in gc.get_referents(twice) and twice.args[-1] == 3
    del twice
    gc.collect()
    assert probe.make_twice()(5) == 10
    # A callback may be handed None (a format_func's empty option, a missing bound value).
    assert probe.make_pair(None)(None) == (None, None)


class Manager:
    def __init__(self, swallow=False):
        self.log, self.swallow = [], swallow

    def __enter__(self):
        self.log.append("enter")
        return "entered"

    def __exit__(self, kind, value, traceback):
        self.log.append(("exit", kind.__name__ if kind else None))
        return self.swallow


def raiser(error):
    def body(entered):
        assert entered == "entered"
        raise error

    return body


def test_with_passes_the_exception_to_exit_and_guard_reports_it(probe):
    manager = Manager()
    assert probe.guarded_with(manager, lambda entered: None) is None
    assert manager.log == ["enter", ("exit", None)]

    manager = Manager()
    assert probe.guarded_with(manager, raiser(ValueError("boom"))) == "ValueError: boom"
    assert manager.log == ["enter", ("exit", "ValueError")]

    manager = Manager(swallow=True)
    assert probe.guarded_with(manager, raiser(KeyError("x"))) is None


@pytest.mark.parametrize(
    "kind, seen, comes_out",
    [
        ("std", ("RuntimeError", "falhou em C++"), "std: falhou em C++"),
        ("other", ("RuntimeError", "C++ exception"), "unnamed"),
    ],
)
def test_with_tells_exit_of_a_cpp_exception_and_lets_it_go_on(probe, kind, seen, comes_out):
    told = []

    class Watching(Manager):
        def __exit__(self, kind, value, traceback):
            told.append((kind.__name__, str(value)) if kind else None)
            return super().__exit__(kind, value, traceback)

    manager = Watching()
    assert probe.with_cpp_failure(manager, kind) == comes_out
    assert told == [seen]
    # A manager that swallows it ends the block as Python's `with` would.
    assert probe.with_cpp_failure(Watching(swallow=True), kind) is None


def test_guard_lets_the_framework_stop_and_rerun_through(probe):
    from streamlit.runtime.scriptrunner_utils.exceptions import RerunException, StopException

    for error in (StopException(), RerunException(None), KeyboardInterrupt()):
        manager = Manager()
        with pytest.raises(type(error)):
            probe.guarded_with(manager, raiser(error))
        assert manager.log == ["enter", ("exit", type(error).__name__)]


def test_rows_are_plain_values_with_none_for_missing(probe):
    frame = pd.DataFrame(
        {
            "n": pd.array([1, None], dtype="Int64"),
            "f": [1.5, math.nan],
            "t": ["a", None],
            "d": pd.to_datetime(["2026-01-02", None]),
            "m": [Decimal("1.10"), pd.NA],
        }
    )
    rows = probe.rows_of(frame)
    assert rows[0] == {
        "n": 1,
        "f": 1.5,
        "t": "a",
        "d": pd.Timestamp("2026-01-02"),
        "m": Decimal("1.10"),
    }
    assert rows[1] == dict.fromkeys("nftdm")


@pytest.mark.parametrize(
    "item, expected",
    [
        ("nan", None),
        ("NaN", None),
        ("NAN", None),
        (math.nan, None),
        ("nan ", "nan "),
        ("nano", "nano"),
        (("nan",), ("nan",)),
        (None, None),
        ("None", "None"),
        (pd.NaT, pd.NaT),
        ({"nan": 1}, {"nan": 1}),
        (
            {"a": "nan", "b": [1, "NaN", {"c": math.nan}]},
            {"a": None, "b": [1, None, {"c": None}]},
        ),
    ],
)
def test_nan_to_none(probe, item, expected):
    result = probe.nan_to_none(item)
    if expected is pd.NaT:
        assert result is pd.NaT
    else:
        assert result == expected


def test_decryptcode_leaves_what_is_not_enciphered(probe):
    nan = math.nan
    assert probe.decryptcode(nan) is nan
    for value in [
        None,
        "",
        "print(1)",
        "x = 1\n{CRYPT2}|\nabc",
        " {CRYPT2}|\nabc",
        "{CRYPT2}|\r\nabc",
        "{CRYPT3}|\nabc",
        "{CRYPT}|\nabc",
        b"{CRYPT2}|\nabc",
        12,
    ]:
        assert probe.decryptcode(value) == value


def test_stored_code_round_trip_and_foreign_key(probe, installation):
    from utils.library import crypt

    stored = probe.encode("def f():\n    return 'ç'\n")
    assert stored.startswith("{CRYPT2}|\n")
    assert probe.decryptcode(stored) == "def f():\n    return 'ç'\n"
    foreign = "{CRYPT2}|\n" + crypt.encrypt_string("x", crypt.string_to_32_bytes("another secret"))
    assert probe.decryptcode(foreign) is None
