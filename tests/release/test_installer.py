"""The Windows installer under Wine, in a prefix made fresh for this file: silent install for all
users, the module's self-test on the installed bundle where it lies, a second install leaving one
entry, the refusal while a running host has the DLL loaded, the uninstall removing every file and
the entry; then the same for the current user. Needs ZUZI_WINDOWS_BUILD's test host."""
import hashlib
import os
import shutil
import subprocess
import time

import pytest

from release_env import BUILD, DIST, ROOT, full_version, names

N = names()
WINE = os.environ.get("ZUZI_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("ZUZI_WINESERVER", "/usr/lib/wine/wineserver")
HOST = os.path.join(ROOT, os.environ.get("ZUZI_WINDOWS_BUILD", "build/windows"), "tools/test_host/zuzi_test_host.exe")
KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\VantriZuzi"
MODES = {
    "all users": {"switch": [], "hive": "HKLM", "vst3": "Program Files/Common Files/VST3",
                  "app": "Program Files/Vantri Zuzi",
                  "menu": "ProgramData/Microsoft/Windows/Start Menu/Programs"},
    "this user": {"switch": ["/CurrentUser"], "hive": "HKCU", "vst3": "users/{u}/AppData/Local/Programs/Common/VST3",
                  "app": "users/{u}/AppData/Local/Programs/Vantri Zuzi",
                  "menu": "users/{u}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"},
}
BUNDLE_FILES = ["Contents/x86_64-win/Vantri Zuzi.vst3", "Contents/Resources/moduleinfo.json"]
APP_FILES = ["Vantri Zuzi receiver.html", "README.txt", "uninstall.exe"]

if not os.path.isfile(HOST):
    pytest.skip(f"no Windows test host at {HOST}", allow_module_level=True)


class Prefix:
    def __init__(self, path):
        self.path = path
        self.env = dict(os.environ, WINEPREFIX=path, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run([WINE, "wineboot", "--init"], env=self.env, capture_output=True, timeout=180)
        self.wait()
        self.drive = os.path.join(path, "drive_c")
        self.user = next(u for u in os.listdir(os.path.join(self.drive, "users")) if u != "Public")

    def wait(self):
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120)

    def run(self, *args, timeout=180):
        p = subprocess.run([WINE, *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        self.wait()
        return p

    def host_path(self, rel):
        return os.path.join(self.drive, rel.format(u=self.user))

    def windows_path(self, rel):
        return "C:\\" + rel.format(u=self.user).replace("/", "\\")

    def entries(self, hive):
        """The uninstall entries named Vantri Zuzi in HIVE, as {value: data} per key."""
        p = self.run("reg", "query", f"{hive}\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                     "/s", "/reg:64")
        found, key, values = [], None, {}
        for line in p.stdout.splitlines() + [""]:
            if line.startswith("HKEY_"):
                key, values = line, {}
                found.append((key, values))
            elif line.strip() and key:
                parts = line.split(None, 2)
                if len(parts) == 3:
                    values[parts[0]] = parts[2]
        return [(k, v) for k, v in found if v.get("DisplayName") == "Vantri Zuzi"]


@pytest.fixture(scope="module")
def prefix():
    path = os.path.join(BUILD, "installer-prefix")
    shutil.rmtree(path, ignore_errors=True)
    pfx = Prefix(path)
    yield pfx
    subprocess.run([WINESERVER, "-k"], env=pfx.env)
    shutil.rmtree(path, ignore_errors=True)


def digests(root):
    return {f: hashlib.sha256(open(os.path.join(root, f), "rb").read()).hexdigest() for f in BUNDLE_FILES}


def placed(pfx, mode):
    m = MODES[mode]
    bundle = os.path.join(pfx.host_path(m["vst3"]), "Vantri Zuzi.vst3")
    files = [os.path.join(bundle, f) for f in BUNDLE_FILES]
    files += [os.path.join(pfx.host_path(m["app"]), f) for f in APP_FILES]
    files.append(os.path.join(pfx.host_path(m["menu"]), "Vantri Zuzi receiver page.lnk"))
    return bundle, files


def install(pfx, mode):
    return pfx.run(os.path.join(DIST, N["exe"]), "/S", *MODES[mode]["switch"])


@pytest.mark.parametrize("mode", list(MODES))
def test_install_self_test_reinstall_in_use_uninstall(prefix, mode):
    m = MODES[mode]
    other = "HKCU" if m["hive"] == "HKLM" else "HKLM"
    bundle, files = placed(prefix, mode)

    p = install(prefix, mode)
    assert p.returncode == 0, p.stdout + p.stderr
    assert [f for f in files if not os.path.isfile(f)] == []
    entries = prefix.entries(m["hive"])
    assert len(entries) == 1 and prefix.entries(other) == []
    values = entries[0][1]
    assert values["DisplayVersion"] == full_version()
    assert values["Publisher"] == "Vantri"
    size_kb = int(values["EstimatedSize"], 16)
    assert size_kb >= os.path.getsize(os.path.join(bundle, BUNDLE_FILES[0])) // 1024
    uninstaller = prefix.windows_path(m["app"]) + "\\uninstall.exe"
    assert values["UninstallString"].startswith(f'"{uninstaller}"')

    # The module's own tests against the bundle where the installer put it.
    win_bundle = prefix.windows_path(m["vst3"]) + "\\Vantri Zuzi.vst3"
    t = prefix.run(HOST, "--self-test", win_bundle, timeout=600)
    assert t.returncode == 0, t.stdout[-4000:] + t.stderr[-2000:]
    assert "PASSED" in t.stdout

    # The same version again: still one entry, the same files.
    before = digests(bundle)
    p = install(prefix, mode)
    assert p.returncode == 0
    assert len(prefix.entries(m["hive"])) == 1
    assert digests(bundle) == before

    # A host holding the DLL loaded: the installer refuses (exit 2) and the bundle stays whole.
    # Wine, as Windows, denies opening a loaded DLL for writing.
    os.utime(os.path.join(bundle, BUNDLE_FILES[0]), (1_000_000_000, 1_000_000_000))
    holder = subprocess.Popen([WINE, HOST, "--play", win_bundle], env=prefix.env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        assert "until stdin closes" in holder.stdout.readline() + holder.stdout.readline()
        p = subprocess.run([WINE, os.path.join(DIST, N["exe"]), "/S", *m["switch"]], env=prefix.env,
                           capture_output=True, timeout=180)
        assert p.returncode == 2
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    prefix.wait()
    assert digests(bundle) == before
    assert os.path.getmtime(os.path.join(bundle, BUNDLE_FILES[0])) == 1_000_000_000
    assert sorted(os.listdir(os.path.dirname(bundle))) == ["Vantri Zuzi.vst3"]
    assert len(prefix.entries(m["hive"])) == 1

    # Uninstall: every placed file, the folders it made and the entry go.
    u = prefix.run(os.path.join(prefix.host_path(m["app"]), "uninstall.exe"), "/S", *m["switch"])
    assert u.returncode == 0
    # uninstall.exe hands the work to a copy of itself and returns at once: wait for what it removes.
    app = prefix.host_path(m["app"])

    def left():
        return [f for f in files + [bundle, app] if os.path.exists(f)]

    give_up = time.monotonic() + 120
    while left() and time.monotonic() < give_up:
        time.sleep(0.1)
    prefix.wait()
    assert left() == [], "still there after the uninstaller"
    assert prefix.entries(m["hive"]) == []
