import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def test_modules_dir() -> Path:
    return Path(
        os.environ.get("QORVA_TEST_MODULES_DIR", ROOT / "build" / "release" / "testmods")
    ).resolve()


@pytest.fixture(scope="session")
def probe():
    sys.path.insert(0, str(test_modules_dir()))
    import bridge_probe

    return bridge_probe
