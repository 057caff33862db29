"""The API service on a port of its own, reached with a real HTTP client."""

import httpx
import pytest
from harness import api_base
from restgate.world import world

from restgate import world as world_module

__all__ = ["api_base", "world", "world_module"]


@pytest.fixture
def client(api_base):
    with httpx.Client(base_url=api_base, timeout=30) as made:
        yield made
