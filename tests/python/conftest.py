import importlib
import os
import sys

import pytest
from hypothesis import settings

# No per-example deadline: speed is measured in bench/, and a loaded machine or the sanitizer
# build would otherwise fail correct examples for being slow.
settings.register_profile("tovu", deadline=None)
settings.load_profile("tovu")


@pytest.fixture(scope="session")
def probe():
    """The test-only extension that exercises every argument kind of the binding toolkit.

    `make python-test` builds it and points TOVU_PROBE_DIR at it.
    """
    directory = os.environ.get("TOVU_PROBE_DIR")
    if not directory:
        pytest.skip("TOVU_PROBE_DIR is not set: run the suite through `make test`")
    sys.path.insert(0, directory)
    try:
        return importlib.import_module("_tovu_probe")
    finally:
        sys.path.remove(directory)
