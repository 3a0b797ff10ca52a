"""Fixtures the editor's GUI suites share: the screenshot folders, and environment values that a
suite's script must set."""
import os

import pytest


def required(name, script):
    """The value of the environment variable `name`; the test fails naming the script that sets it."""
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run these tests through {script}")
    return value


@pytest.fixture(scope="session")
def shots():
    """The folder for the screenshots worth keeping (ZUZI_SHOTS)."""
    path = required("ZUZI_SHOTS", "the suite's script")
    os.makedirs(path, exist_ok=True)
    return path


@pytest.fixture(scope="session")
def frames(tmp_path_factory):
    """A folder for the captures nobody needs to look at afterwards."""
    return str(tmp_path_factory.mktemp("frames"))
