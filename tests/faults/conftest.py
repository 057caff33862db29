"""Faults of the whole system: servers of our own on a PostgreSQL of our own.

`cluster` (module): a PostgreSQL cluster made from the programs the embedded server uses, with the
schema applied; the servers of these tests share it as their external database. It stops and
starts again under them (`cluster.restart()`) on the same address. Emptied before each test.

`homes` (function): `homes.new(notask=False)` an installation folder whose secrets name the
cluster as the system database; the homes of one test hold the same keys, as the servers of one
installation must.

`serve` (function): `serve(home)` runs `qorva serve` on that home on a free port and gives the
process once it answers; its address is `.base`.

`fresh` and `wide` (function): `new()` a Chromium page in a browser context of its own, 1366x768
or 1600x900 (tests/harness.py); `ui` has the helpers of the browser journeys.
"""

import pytest
from harness import browser, browsing, free_port, fresh_pages

from .fault_world import Cluster, Homes

__all__ = ["browser", "ui"]

ui = browsing
fresh = fresh_pages()
wide = fresh_pages(1600, 900)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    made = Cluster(tmp_path_factory.mktemp("cluster"))
    try:
        yield made
    finally:
        made.stop()


@pytest.fixture
def world(cluster):
    cluster.start()  # a test that stopped it and failed leaves it stopped
    cluster.empty()
    return cluster


@pytest.fixture
def homes(world, tmp_path):
    return Homes(world, tmp_path)


@pytest.fixture
def serve(start_qorva):
    def start(home, *words: str):
        port = free_port()
        qorva = start_qorva(
            "serve", "--home", str(home), "--host", "127.0.0.1", "--port", str(port), *words
        )
        qorva.base = f"http://127.0.0.1:{port}"
        qorva.wait_until_healthy(qorva.base)
        return qorva

    return start
