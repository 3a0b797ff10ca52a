"""Fixtures of the Linux editor's GUI tests: where the test host, the bundle and the screenshots
are. scripts/test-editor-linux.sh sets DISPLAY (a private Xvfb), a private network namespace and
ZUZI_TEST_HOST, ZUZI_BUNDLE and ZUZI_SHOTS."""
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
        pytest.fail(f"{name} is not set: run these tests through scripts/test-editor-linux.sh")
    return value


@pytest.fixture(scope="session")
def test_host():
    """(test host, bundle) of the Linux build."""
    return _required("ZUZI_TEST_HOST"), _required("ZUZI_BUNDLE")


@pytest.fixture(scope="session")
def shots():
    path = _required("ZUZI_SHOTS")
    os.makedirs(path, exist_ok=True)
    return path


@pytest.fixture(scope="session")
def frames(tmp_path_factory):
    """A folder for the captures nobody needs to look at afterwards."""
    return str(tmp_path_factory.mktemp("frames"))
