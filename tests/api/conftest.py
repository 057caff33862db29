"""The API service on a port of its own, reached with a real HTTP client."""

import importlib.util
import socket
import threading
import time
from pathlib import Path

import httpx
import pytest

_spec = importlib.util.spec_from_file_location(
    "api_world", Path(__file__).resolve().parents[1] / "restgate" / "world.py"
)
world_module = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(world_module)


@pytest.fixture
def world(installation):
    made = world_module.World(installation)
    made.empty()
    yield made
    made.empty()


def _free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture(scope="session")
def api_base(installation):
    from qorva import api

    port = _free_port()
    instance = api.server("127.0.0.1", port)
    thread = threading.Thread(target=instance.run, daemon=True)
    thread.start()
    deadline = time.monotonic() + 30
    while not instance.started:
        assert time.monotonic() < deadline, "the API did not start"
        time.sleep(0.05)
    yield f"http://127.0.0.1:{port}"
    instance.should_exit = True
    thread.join(10)


@pytest.fixture
def client(api_base):
    with httpx.Client(base_url=api_base, timeout=30) as made:
        yield made
