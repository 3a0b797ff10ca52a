"""Fixtures of the Linux editor's GUI tests: where the test host, the bundle and the screenshots
are. scripts/test-editor-linux.sh sets DISPLAY (a private Xvfb), a private network namespace and
ZUZI_TEST_HOST, ZUZI_BUNDLE and ZUZI_SHOTS."""
import pytest

from gui_fixtures import frames, required, shots  # noqa: F401  (fixtures for this suite)


def _required(name):
    return required(name, "scripts/test-editor-linux.sh")


@pytest.fixture(scope="session")
def test_host():
    """(test host, bundle) of the Linux build."""
    return _required("ZUZI_TEST_HOST"), _required("ZUZI_BUNDLE")
