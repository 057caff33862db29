"""The result cache handing out 100,000 rows, with and without object columns (JSON, arrays),
against reading the same rows from the server again."""

import gc
import os
import statistics

from bench.bench_db import database
from bench.timing import timed

ROWS, ROUNDS = 100_000, 7
# (case, query, highest accepted ratio)
CASES = (
    ("without object columns", "select id, amount, day, maybe from bench_cache", 0.1),
    ("with object columns (jsonb, text[])", "select id, name, meta, tags from bench_cache", 0.5),
)


def run():
    from bench.__main__ import Measure

    measures = []
    with database() as url:
        os.environ["QORVA_DATABASE_URL"] = url
        from utils.library.db import Db

        Db(
            "drop table if exists bench_cache; "
            "create table bench_cache as select i as id, 'name ' || i as name, "
            "(i * 1.25)::numeric(12, 2) as amount, date '2024-01-01' + i % 365 as day, "
            "case when i % 3 = 0 then null else i end as maybe, "
            "jsonb_build_object('cliente', 'c' || i % 50, 'n', i) as meta, "
            "array['x', 'y' || i % 7] as tags "
            f"from generate_series(1, {ROWS}) as i"
        ).execute(result=False)
        for case, query, limit in CASES:
            cached = lambda q=query: Db(q, pttl=3600).execute()  # noqa: E731
            read = lambda q=query: Db(q).execute()  # noqa: E731
            assert len(cached()) == ROWS and len(read()) == ROWS  # the first fills the cache
            gc.collect()
            gc.freeze()
            times_cached, times_read = [], []
            for _ in range(ROUNDS):
                times_cached.append(timed(cached))
                times_read.append(timed(read))
            measures.append(
                Measure(
                    f"the result cache, {ROWS:,} rows {case}",
                    statistics.median(times_cached),
                    statistics.median(times_read),
                    "reading them again",
                    limit,
                )
            )
        Db("drop table bench_cache").execute(result=False)
    return measures
