"""The Windows installer under Wine, in a prefix made fresh for this file: silent install for all
users, the module's self-test on the installed bundle where it lies, a second install leaving one
entry, the refusal while a running host has the DLL loaded and the wait for it to let go (what Retry
does on the pages, through /WaitInUse), the uninstall removing every file and the entry; then the
same for the current user; then one kind of install replacing the other. Needs ZUZI_WINDOWS_BUILD's
test host."""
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
APP_FILES = ["Vantri Zuzi receiver.html", "README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "uninstall.exe"]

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

    def run(self, *args, timeout=180, wait=True):
        """Runs a program in the prefix; WAIT: and whatever it started (not while a host is held)."""
        p = subprocess.run([WINE, *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        if wait:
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


def install(pfx, mode, *switches, wait=True):
    return pfx.run(os.path.join(DIST, N["exe"]), "/S", *MODES[mode]["switch"], *switches, wait=wait)


def uninstall(pfx, mode):
    m = MODES[mode]
    uninstaller = os.path.join(pfx.host_path(m["app"]), "uninstall.exe")
    u = pfx.run(uninstaller, "/S", *m["switch"])
    # The uninstaller hands the work to a copy of itself in %TEMP% and returns at once; that copy
    # removes the uninstaller last.
    give_up = time.monotonic() + 120
    while u.returncode == 0 and os.path.exists(uninstaller) and time.monotonic() < give_up:
        time.sleep(0.1)
    pfx.wait()
    return u


def uninstall_in_place(pfx, mode):
    """The uninstaller run where it lies (_?=), so that its exit code is the uninstall's rather than
    its hand-over to a copy of itself in %TEMP%; it does not wait for the prefix's other programs.
    _?= takes the rest of the command line unquoted, which Wine's quoting of an argument with spaces
    would spoil: a batch file writes the line as it must be."""
    m = MODES[mode]
    app = pfx.windows_path(m["app"])
    with open(os.path.join(pfx.drive, "uninstall-in-place.bat"), "w", newline="\r\n") as f:
        f.write(f'@"{app}\\uninstall.exe" /S {" ".join(m["switch"])} _?={app}\nexit /b %ERRORLEVEL%\n')
    return pfx.run("cmd", "/c", "C:\\uninstall-in-place.bat", wait=False)


def hold(pfx, win_bundle):
    """A test host with the bundle's DLL loaded, as a DAW would have it; close its stdin to end it."""
    holder = subprocess.Popen([WINE, HOST, "--play", win_bundle], env=pfx.env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    assert "until stdin closes" in holder.stdout.readline() + holder.stdout.readline()
    return holder


def release_hold(pfx, holder):
    holder.stdin.close()
    holder.wait(timeout=60)
    pfx.wait()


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
    assert values["DisplayIcon"] == uninstaller + ",0"
    assert values["InstallerLanguage"] == "1033"
    assert "URLInfoAbout" not in values
    for name, source in (("LICENSE.txt", "LICENSE"), ("THIRD-PARTY-NOTICES.txt", "THIRD-PARTY-NOTICES")):
        text = open(os.path.join(ROOT, source), "rb").read().replace(b"\n", b"\r\n")
        assert open(os.path.join(prefix.host_path(m["app"]), name), "rb").read() == text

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
    dll = os.path.join(bundle, BUNDLE_FILES[0])
    os.utime(dll, (1_000_000_000, 1_000_000_000))
    holder = hold(prefix, win_bundle)
    try:
        assert install(prefix, mode, wait=False).returncode == 2
        # The uninstaller refuses as well, and removes nothing.
        assert uninstall_in_place(prefix, mode).returncode == 2
    finally:
        release_hold(prefix, holder)
    assert digests(bundle) == before
    assert os.path.getmtime(dll) == 1_000_000_000
    assert sorted(os.listdir(os.path.dirname(bundle))) == ["Vantri Zuzi.vst3"]
    assert len(prefix.entries(m["hive"])) == 1
    assert [f for f in files if not os.path.isfile(f)] == []

    # Retry: the setup keeps trying while the host holds the DLL and installs once it lets go.
    # (/WaitInUse runs the loop that the message box's Retry button runs on the pages.)
    holder = hold(prefix, win_bundle)
    try:
        waiting = subprocess.Popen([WINE, os.path.join(DIST, N["exe"]), "/S", "/WaitInUse=120", *m["switch"]],
                                   env=prefix.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(5)
        assert waiting.poll() is None, "the setup gave up while the DLL was still in use"
        assert os.path.getmtime(dll) == 1_000_000_000
    finally:
        release_hold(prefix, holder)
    assert waiting.wait(timeout=180) == 0
    prefix.wait()
    assert os.path.getmtime(dll) != 1_000_000_000
    assert digests(bundle) == before
    assert len(prefix.entries(m["hive"])) == 1

    # Uninstall: every placed file, the folders it made and the entry go.
    u = uninstall(prefix, mode)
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


def test_one_kind_of_install_replaces_the_other(prefix):
    everyone, me = "all users", "this user"
    bundles = {mode: placed(prefix, mode) for mode in MODES}

    def installed(mode):
        bundle, files = bundles[mode]
        present = [f for f in files if os.path.isfile(f)]
        entries = prefix.entries(MODES[mode]["hive"])
        assert present in ([], files) and len(entries) <= 1, (present, entries)
        assert bool(present) == bool(entries)
        return bool(entries)

    assert install(prefix, everyone).returncode == 0
    # The language chosen at install time is kept for the uninstaller, which reads it back from this
    # value as the next setup does: a Russian one (1049) stays Russian. (This Wine has no Russian
    # locale to start the first setup in.)
    key = "HKLM\\" + KEY
    assert prefix.run("reg", "add", key, "/v", "InstallerLanguage", "/d", "1049", "/f", "/reg:64").returncode == 0
    assert install(prefix, everyone).returncode == 0
    assert prefix.entries("HKLM")[0][1]["InstallerLanguage"] == "1049"
    # Silent and without /ReplaceOther: refused, nothing changed.
    p = install(prefix, me)
    assert p.returncode == 4
    assert installed(everyone) and not installed(me)
    # With it: the all-users copy is uninstalled first, one copy and one entry remain.
    assert install(prefix, me, "/ReplaceOther").returncode == 0
    assert installed(me) and not installed(everyone)
    assert not os.path.exists(prefix.host_path(MODES[everyone]["app"]))
    # The other way round, while a host holds the per-user DLL: refused (2), both kinds as they were.
    win_bundle = prefix.windows_path(MODES[me]["vst3"]) + "\\Vantri Zuzi.vst3"
    holder = hold(prefix, win_bundle)
    try:
        assert install(prefix, everyone, "/ReplaceOther", wait=False).returncode == 2
    finally:
        release_hold(prefix, holder)
    assert installed(me) and not installed(everyone)
    assert install(prefix, everyone, "/ReplaceOther").returncode == 0
    assert installed(everyone) and not installed(me)
    assert not os.path.exists(prefix.host_path(MODES[me]["app"]))
    assert not os.path.exists(bundles[me][0])
    # The self-test on the replacing copy: it is whole.
    t = prefix.run(HOST, "--self-test", prefix.windows_path(MODES[everyone]["vst3"]) + "\\Vantri Zuzi.vst3",
                   timeout=600)
    assert t.returncode == 0, t.stdout[-4000:] + t.stderr[-2000:]
    assert uninstall(prefix, everyone).returncode == 0
    assert not installed(everyone) and not installed(me)
