"""The viewer against the real system database (helpers in viewing.py)."""

import pytest

from .viewing import Board


@pytest.fixture
def board(installation):
    made = Board(installation)
    made.forget()
    yield made
    made.forget()
