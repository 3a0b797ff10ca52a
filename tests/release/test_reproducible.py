"""Two release builds of the same tree, in different build folders and at different times, give
the same bytes: the DLL and the .so as linked, their stripped forms and debug information, the
zip and the tarball. The second build is scripts/test-release.sh's (ZUZI_RELEASE_SECOND), or, run
alone, one made here; either way it compiles afresh, bypassing the compiler cache."""
import filecmp
import os
import shutil

import pytest

from release_env import BUILD, DIST, ROOT, names, release

N = names()
BINARIES = ["windows-release/bundle/Vantri Zuzi.vst3/Contents/x86_64-win/Vantri Zuzi.vst3",
            "linux-release/bundle/Vantri Zuzi.vst3/Contents/x86_64-linux/Vantri Zuzi.so"]


@pytest.fixture(scope="module")
def second():
    made = os.environ.get("ZUZI_RELEASE_SECOND")
    if made:
        assert os.path.isdir(os.path.join(made, "dist")), f"no second build in {made}"
        yield os.path.join(made, "elsewhere/build"), os.path.join(made, "dist")
        return
    other = os.path.join(os.path.dirname(BUILD), "repro-second")
    shutil.rmtree(other, ignore_errors=True)
    build, dist = os.path.join(other, "elsewhere/build"), os.path.join(other, "dist")
    release(dist, build=build, env={"ZUZI_RELEASE_PARTS": "archives", "CCACHE_DISABLE": "1"})
    yield build, dist
    shutil.rmtree(other, ignore_errors=True)


@pytest.mark.parametrize("name", BINARIES)
def test_linked_binaries_are_identical(second, name):
    assert os.path.getsize(os.path.join(BUILD, name)) > 100_000
    assert filecmp.cmp(os.path.join(BUILD, name), os.path.join(second[0], name), shallow=False), name


@pytest.mark.parametrize("name", [N["zip"], N["tar"], "symbols/Vantri Zuzi.vst3.debug", "symbols/Vantri Zuzi.so.debug"])
def test_release_files_are_identical(second, name):
    assert filecmp.cmp(os.path.join(DIST, name), os.path.join(second[1], name), shallow=False), name
