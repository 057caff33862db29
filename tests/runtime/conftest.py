import os

import pytest
from qorva.embedded import EmbeddedPostgres


@pytest.fixture(scope="module")
def embedded(tmp_path_factory):
    """A fresh embedded server of its own, made and started under the C locale.

    Its folder has a comma and a space, which neither the server nor its clients may split.
    It runs the programs QORVA_TEST_POSTGRES_BIN names, as the shared installation does.
    """
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("LANG", "C")
        patch.setenv("LC_ALL", "C")
        with EmbeddedPostgres(
            tmp_path_factory.mktemp("embedded, a b"), os.environ.get("QORVA_TEST_POSTGRES_BIN")
        ) as server:
            yield server
