"""Db reading 100,000 and 1,000,000 rows into a frame, against pandas.read_sql on the same query
and server; the 1,000,000 rows against the quicker of the best readers into pandas (connectorx,
and ADBC's driver), on a frame equal to the one the driver's own cells give; the 1,000,000 rows
again in a session zone with summer time; and the wire's share: the same rows as a binary COPY,
its bytes read and dropped."""

import gc
import os
import statistics
import tempfile
import urllib.parse
from contextlib import contextmanager
from unittest import mock

from bench.timing import timed

# (rows, rounds, highest accepted ratio)
CASES = ((100_000, 9, 0.8), (1_000_000, 5, 0.45))
BEST_READERS_LIMIT = 1.2  # against the quicker of connectorx and ADBC
QUERY = "select id, name, amount, day, maybe, stamp from bench_rows"
ZONE = "America/Sao_Paulo"


@contextmanager
def database():
    """QORVA_DATABASE_URL when set, else an embedded server of our own for the run."""
    url = os.environ.get("QORVA_DATABASE_URL")
    if url:
        yield url
        return
    from qorva.database import as_text
    from qorva.embedded import EmbeddedPostgres

    with tempfile.TemporaryDirectory(prefix="qorva-bench-") as home:
        server = EmbeddedPostgres(home)
        try:
            yield as_text(server.start())
        finally:
            server.stop()


def versus(ours, theirs, rounds: int, what: str, limit: float):
    from bench.__main__ import Measure

    times_ours, times_theirs = [], []
    for _ in range(rounds):  # interleaved, so both see the same machine
        times_ours.append(timed(ours))
        times_theirs.append(timed(theirs))
    return Measure(
        f"Db().execute(), {what}",
        statistics.median(times_ours),
        statistics.median(times_theirs),
        "pandas.read_sql",
        limit,
    )


def socket_url(url: str) -> str:
    """The URL with its socket folder as the host, as connectorx reads one."""
    parts = urllib.parse.urlsplit(url.replace("postgresql+psycopg://", "postgresql://", 1))
    folder = urllib.parse.parse_qs(parts.query).get("host")
    if not folder:
        return parts.geturl()
    credentials = parts.netloc.rpartition("@")[0]
    host = urllib.parse.quote(folder[0], safe="")
    return f"postgresql://{credentials}@{host}{parts.path}"


def best_readers(url: str, ours, rounds: int):
    """Db against connectorx and ADBC's route to pandas, interleaved: the row against the
    quicker of the two, whose name says the other's time."""
    import adbc_driver_postgresql.dbapi as adbc
    import connectorx
    import pandas as pd
    from utils.library import db_frames

    from bench.__main__ import Measure

    # The frame is the one that the driver's own cells give, dtypes and values.
    with mock.patch.object(db_frames, "_native_columns", return_value=None):
        today = ours()
    pd.testing.assert_frame_equal(ours(), today, check_exact=True)

    plain = url.replace("postgresql+psycopg://", "postgresql://", 1)
    connection = adbc.connect(plain)
    connectorx_url = socket_url(url)

    def through_adbc():
        with connection.cursor() as cursor:
            cursor.execute(QUERY)
            return cursor.fetch_df()

    readers = {
        "connectorx.read_sql": lambda: connectorx.read_sql(connectorx_url, QUERY),
        "ADBC fetch_df": through_adbc,
    }
    try:
        for reader in readers.values():
            reader()  # warm
        times = {name: [] for name in ("ours", *readers)}
        for _ in range(rounds):
            times["ours"].append(timed(ours))
            for name, reader in readers.items():
                times[name].append(timed(reader))
    finally:
        connection.close()
    medians = {name: statistics.median(values) for name, values in times.items()}
    quicker = min(readers, key=medians.get)
    other = next(name for name in readers if name != quicker)
    return Measure(
        f"Db().execute(), {len(today):,} rows x 6 columns, against the best readers",
        medians["ours"],
        medians[quicker],
        f"{quicker} (the quicker; {other}: {medians[other] * 1000:,.1f} ms)",
        BEST_READERS_LIMIT,
    )


def binary_copy(url: str) -> None:
    """The query's rows in PostgreSQL's binary form, read by psql (in C, with nothing made of
    them) and dropped: the wire and the server's share of a read."""
    import subprocess

    from qorva.embedded import programs

    plain = url.replace("postgresql+psycopg://", "postgresql://", 1)
    subprocess.run(
        [
            str(programs() / "psql"),
            "-X",
            "-q",
            "-c",
            f"copy ({QUERY}) to stdout (format binary)",
            plain,
        ],
        stdout=subprocess.DEVNULL,
        check=True,
    )


def run():
    import pandas as pd
    from sqlalchemy import create_engine

    from bench.__main__ import Measure

    measures = []
    with database() as url:
        os.environ["QORVA_DATABASE_URL"] = url
        from utils.library.db import Db, get_engine

        engine = create_engine(url.replace("postgresql://", "postgresql+psycopg://", 1))
        ours = lambda: Db(QUERY).execute()  # noqa: E731
        theirs = lambda: pd.read_sql(QUERY, engine)  # noqa: E731
        for rows, rounds, limit in CASES:
            Db(
                "drop table if exists bench_rows; "
                "create table bench_rows as select i as id, 'name ' || i as name, "
                "(i * 1.25)::numeric(12, 2) as amount, date '2024-01-01' + i % 365 as day, "
                "case when i % 3 = 0 then null else i end as maybe, "
                "timestamptz '2024-01-01 00:00:00+00' + i * interval '37 seconds' as stamp "
                f"from generate_series(1, {rows}) as i"
            ).execute(result=False)
            ours(), theirs()  # warm both pools and caches
            # As the server does after start-up: what is loaded is left out of the collector.
            gc.collect()
            gc.freeze()
            measures.append(versus(ours, theirs, rounds, f"{rows:,} rows x 6 columns", limit))
            assert len(ours()) == rows
        million = measures[-1]
        measures.append(best_readers(url, ours, rounds))
        wire = lambda: binary_copy(url)  # noqa: E731
        measures.append(
            Measure(
                "binary COPY of the 1,000,000 rows, its bytes alone (the wire), read by psql",
                statistics.median(timed(wire) for _ in range(rounds)),
                million.ours,
                "Db().execute() of them",
                float("inf"),
            )
        )
        # Time stamps in a zone with summer time: the pools' connections are made again in it.
        Db(f"alter role current_user set timezone = '{ZONE}'").execute(result=False)
        for pool in (get_engine(), engine):
            pool.dispose()
        try:
            ours(), theirs()
            measures.append(versus(ours, theirs, rounds, f"{rows:,} rows, zone {ZONE}", limit))
        finally:
            Db("alter role current_user reset timezone").execute(result=False)
            for pool in (get_engine(), engine):
                pool.dispose()
        Db("drop table bench_rows").execute(result=False)
        engine.dispose()
    return measures
