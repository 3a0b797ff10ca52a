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


from gui_fixtures import frames, required, shots  # noqa: E402,F401  (fixtures for this suite)


def _required(name):
    return required(name, "scripts/test-editor-linux.sh")


@pytest.fixture(scope="session")
def test_host():
    """(test host, bundle) of the Linux build."""
    return _required("ZUZI_TEST_HOST"), _required("ZUZI_BUNDLE")
