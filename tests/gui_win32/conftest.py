"""Fixtures of the GUI tests: where the programs under test and the screenshots are. The
scripts/test-editor.sh run sets DISPLAY, WINEPREFIX, a private network namespace and these:
ZUZI_EDITOR_HARNESS (required), ZUZI_TEST_HOST with ZUZI_BUNDLE (the test host's tests skip
without them) and ZUZI_SHOTS (the screenshots worth keeping)."""
import os

import pytest

from gui_fixtures import frames, required, shots  # noqa: F401  (fixtures for this suite)


def _required(name):
    return required(name, "scripts/test-editor.sh")


@pytest.fixture(scope="session")
def harness_exe():
    return _required("ZUZI_EDITOR_HARNESS")


@pytest.fixture(scope="session")
def test_host():
    """(test host, bundle); the test host's tests are skipped, and say so, when it is not built."""
    exe = os.environ.get("ZUZI_TEST_HOST")
    if not exe:
        pytest.skip("no test host built (ZUZI_TEST_HOST is not set)")
    return exe, _required("ZUZI_BUNDLE")
