"""What every benchmark measures with."""

import time


def timed(fn) -> float:
    """The seconds one call of `fn` takes."""
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start
