"""The pivot table over 1,000,000 rows with two levels of subtotals and a grand total, against
pandas.pivot_table(margins=True), which gives the grand total alone.

`python -m bench.bench_pivot` prints both times and the ratio.
"""

import gc
import statistics
import sys
from pathlib import Path

from bench.timing import timed

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "app"))

ROWS = 1_000_000
ROUNDS = 9
LIMIT = 1.0
FIELDS = ["Região", "Produto", "Mês"]  # levels: Região, Região + Produto, then every row
VALUES = {"Vendas": ("soma", "sum"), "Quantidade": ("média", "mean")}


def sales():
    import numpy as np
    import pandas as pd

    rng = np.random.default_rng(2024)
    regions = np.array(["Norte", "Nordeste", "Centro-Oeste", "Sudeste", "Sul"])
    products = np.array([f"Produto {i:03d}" for i in range(200)])
    return pd.DataFrame(
        {
            "Região": regions[rng.integers(0, len(regions), ROWS)],
            "Produto": products[rng.integers(0, len(products), ROWS)],
            "Mês": rng.integers(1, 13, ROWS),
            "Vendas": rng.random(ROWS) * 1000,
            "Quantidade": rng.integers(1, 20, ROWS),
        }
    )


def measure():
    """Median seconds of ours and of pandas, interleaved, and the rows each gives."""
    import pandas as pd
    from utils.library.pivotview import _pivot_table

    frame = sales()
    labels = {field: label for field, (label, _) in VALUES.items()}
    functions = {field: how for field, (_, how) in VALUES.items()}
    values = list(VALUES)

    def ours():
        return _pivot_table(frame, FIELDS, [], values, labels, {})

    def theirs():
        return pd.pivot_table(
            frame, index=FIELDS, values=values, aggfunc=functions, fill_value=0, margins=True
        )

    ours_rows, theirs_rows = len(ours()), len(theirs())  # and warm both
    gc.collect()
    gc.freeze()
    times_ours, times_theirs = [], []
    for _ in range(ROUNDS):
        times_ours.append(timed(ours))
        times_theirs.append(timed(theirs))
    return statistics.median(times_ours), statistics.median(times_theirs), ours_rows, theirs_rows


def run():
    from bench.__main__ import Measure

    ours, theirs, _, _ = measure()
    return [
        Measure(
            f"pivot of {ROWS:,} rows, 3 row fields, 2 subtotal levels + total",
            ours,
            theirs,
            "pandas.pivot_table(margins=True)",
            LIMIT,
        )
    ]


if __name__ == "__main__":
    ours, theirs, ours_rows, theirs_rows = measure()
    print(
        f"pivot table, {ROWS:,} rows, subtotals of 2 levels and a total: {ours * 1000:.1f} ms ({ours_rows:,} rows)"
    )
    print(
        f"pandas.pivot_table(margins=True), total only:        {theirs * 1000:.1f} ms ({theirs_rows:,} rows)"
    )
    print(f"ratio: {ours / theirs:.2f}")
