"""Faults of the whole system: servers of our own on a PostgreSQL of our own.

`cluster` (module): a PostgreSQL cluster made from the programs the embedded server uses, with the
schema applied; the servers of these tests share it as their external database. It stops and
starts again under them (`cluster.restart()`) on the same address. Emptied before each test.

`homes` (function): `homes.new(notask=False)` an installation folder whose secrets name the
cluster as the system database; the homes of one test hold the same keys, as the servers of one
installation must.

`serve` (function): `serve(home)` runs `qorva serve` on that home on a free port and gives the
process once it answers; its address is `.base`.

`fresh` (function): `fresh(width=1366, height=768)` a Chromium page in a browser context of its own; `ui` has the
helpers of the browser journeys.
"""

import importlib.util
from pathlib import Path

import pytest

from .fault_world import Cluster, Homes, free_port


def _load(name, file):
    # The Chromium fixtures and helpers of the browser journeys, shared rather than repeated.
    path = Path(__file__).resolve().parents[1] / "browser" / file
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_harness = _load("faults_browser_harness", "conftest.py")
ui = _load("faults_browser_browsing", "browsing.py")
browser = _harness.browser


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
    def start(home: Path, *words: str):
        port = free_port()
        qorva = start_qorva(
            "serve", "--home", str(home), "--host", "127.0.0.1", "--port", str(port), *words
        )
        qorva.base = f"http://127.0.0.1:{port}"
        qorva.wait_until_healthy(qorva.base)
        return qorva

    return start


@pytest.fixture
def fresh(browser):
    contexts = []

    def new(width=1366, height=768):
        context = browser.new_context(viewport={"width": width, "height": height}, locale="pt-BR")
        context.set_default_timeout(30_000)
        contexts.append(context)
        return context.new_page()

    yield new
    for context in contexts:
        context.close()
