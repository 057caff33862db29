"""The API handlers called in-process against the test database."""

from . import world as world_module
from .world import world

__all__ = ["world", "world_module"]
