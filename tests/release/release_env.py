"""What the release tests share: where scripts/test-release.sh put the release, and its names."""
import os
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DIST = os.path.abspath(os.environ.get("ZUZI_RELEASE_DIST", os.path.join(ROOT, "build/release-test/dist")))
BUILD = os.path.abspath(os.environ.get("ZUZI_RELEASE_BUILD", os.path.join(ROOT, "build/release-test/build")))


def version():
    """The module's version, from the one reader of it."""
    return subprocess.run(["cmake", "-P", os.path.join(ROOT, "cmake/version.cmake")], cwd=ROOT, check=True,
                          capture_output=True, text=True).stdout.strip()


def dirty():
    out = subprocess.run(["git", "status", "--porcelain", "--untracked-files=normal"], cwd=ROOT,
                         check=True, capture_output=True, text=True).stdout
    return bool(out.strip())


def full_version():
    return version() + ("-dirty" if dirty() else "")


def names():
    base = f"Vantri-Zuzi-{full_version()}"
    return {"zip": f"{base}-windows-x64.zip", "tar": f"{base}-linux-x64.tar.gz",
            "exe": f"{base}-windows-x64-setup.exe", "zip_top": f"{base}-windows-x64",
            "tar_top": f"{base}-linux-x64"}


def source_date_epoch():
    return int(subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=ROOT, check=True,
                              capture_output=True, text=True).stdout)


def release(dist, build=BUILD, env=None, check=True):
    """Runs scripts/release.sh into DIST; returns the finished process."""
    e = dict(os.environ, ZUZI_RELEASE_BUILD=build, ZUZI_DIST=dist, ZUZI_JOBS=os.environ.get("ZUZI_JOBS", "6"))
    for k in ("ZUZI_SIGN_CERT", "ZUZI_SIGN_KEY", "ZUZI_SIGN_PASS_FILE", "ZUZI_SIGN_TIMESTAMP", "ZUZI_RELEASE_PARTS"):
        e.pop(k, None)
    e.update(env or {})
    p = subprocess.run([os.path.join(ROOT, "scripts/release.sh")], cwd=ROOT, env=e, capture_output=True, text=True)
    if check and p.returncode != 0:
        raise AssertionError(f"release.sh failed ({p.returncode}):\n{p.stdout[-3000:]}\n{p.stderr[-3000:]}")
    return p
