"""Fixtures of the GUI tests: where the programs under test and the screenshots are. The
scripts/test-editor.sh run sets DISPLAY, WINEPREFIX, a private network namespace and these:
ZUZI_EDITOR_HARNESS (required), ZUZI_TEST_HOST with ZUZI_BUNDLE (the test host's tests skip
without them) and ZUZI_SHOTS (the screenshots worth keeping)."""
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
for folder in ("scripts", "tools/editor_driver", "tests/support"):
    if os.path.join(ROOT, folder) not in sys.path:
        sys.path.insert(0, os.path.join(ROOT, folder))


def _required(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run these tests through scripts/test-editor.sh")
    return value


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


@pytest.fixture(scope="session")
def shots():
    path = _required("ZUZI_SHOTS")
    os.makedirs(path, exist_ok=True)
    return path


@pytest.fixture(scope="session")
def frames(tmp_path_factory):
    """A folder for the captures nobody needs to look at afterwards."""
    return str(tmp_path_factory.mktemp("frames"))
