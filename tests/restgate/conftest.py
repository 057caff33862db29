"""The API handlers called in-process against the test database."""

import importlib.util
from pathlib import Path

import pytest

_spec = importlib.util.spec_from_file_location(
    "restgate_world", Path(__file__).resolve().parent / "world.py"
)
world_module = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(world_module)


@pytest.fixture
def world(installation):
    made = world_module.World(installation)
    made.empty()
    yield made
    made.empty()
