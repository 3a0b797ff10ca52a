"""The release in dist/: names, sums, archive layout and times, stripped binaries with their debug
links, the DLL's version resource and imports, the self-contained page, and what a release does
when a tool is missing or a step fails."""
import base64
import datetime
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import tarfile
import zipfile
import zlib

import pytest

from release_env import BUILD, DIST, ROOT, full_version, names, release, source_date_epoch, version

N = names()
DLL = "Vantri Zuzi.vst3/Contents/x86_64-win/Vantri Zuzi.vst3"
SO = "Vantri Zuzi.vst3/Contents/x86_64-linux/Vantri Zuzi.so"
PAGE = "Vantri Zuzi receiver.html"
LICENCES = {"LICENSE.txt": "LICENSE", "THIRD-PARTY-NOTICES.txt": "THIRD-PARTY-NOTICES"}


def zip_member(name):
    with zipfile.ZipFile(os.path.join(DIST, N["zip"])) as z:
        return z.read(f"{N['zip_top']}/{name}")


def tar_member(name):
    with tarfile.open(os.path.join(DIST, N["tar"])) as t:
        return t.extractfile(f"{N['tar_top']}/{name}").read()


def test_dist_holds_the_named_files_and_their_sums():
    expected = {N["zip"], N["tar"], N["exe"], "SHA256SUMS", "symbols/Vantri Zuzi.vst3.debug",
                "symbols/Vantri Zuzi.so.debug"}
    found = {os.path.relpath(os.path.join(d, f), DIST) for d, _, fs in os.walk(DIST) for f in fs}
    assert found == expected
    assert f"-{version()}" in N["zip"]
    sums = {}
    for line in open(os.path.join(DIST, "SHA256SUMS"), encoding="utf-8"):
        digest, name = line.rstrip("\n").split("  ", 1)
        sums[name] = digest
    assert set(sums) == expected - {"SHA256SUMS"}
    for name, digest in sums.items():
        assert hashlib.sha256(open(os.path.join(DIST, name), "rb").read()).hexdigest() == digest, name


@pytest.mark.parametrize("kind", ["zip", "tar"])
def test_archive_layout_times_and_line_endings(kind):
    sde = source_date_epoch()
    top = N[f"{kind}_top"]
    binary = DLL if kind == "zip" else SO
    files = {binary, "Vantri Zuzi.vst3/Contents/Resources/moduleinfo.json", PAGE, "README.txt", *LICENCES}
    if kind == "zip":
        with zipfile.ZipFile(os.path.join(DIST, N["zip"])) as z:
            infos = z.infolist()
            assert [i.filename for i in infos] == sorted(f"{top}/{f}" for f in files)
            # DOS times have two-second steps and no zone; the release writes them in UTC.
            times = {i.date_time for i in infos}
            assert len(times) == 1
            when = datetime.datetime(*times.pop(), tzinfo=datetime.timezone.utc).timestamp()
            assert abs(when - sde) <= 1
        readme = zip_member("README.txt")
        assert readme.count(b"\r\n") == readme.count(b"\n") > 10
    else:
        with tarfile.open(os.path.join(DIST, N["tar"])) as t:
            members = t.getmembers()
            got = [m.name for m in members if m.isfile()]
            assert got == sorted(f"{top}/{f}" for f in files)
            assert [m.name for m in members] == sorted(m.name for m in members)
            assert {m.mtime for m in members} == {sde}
            assert {(m.uid, m.gid) for m in members} == {(0, 0)}
            assert t.getmember(f"{top}/{SO}").mode & 0o111
        readme = tar_member("README.txt")
        assert b"\r" not in readme
    assert f"Vantri Zuzi {full_version()}".encode() in readme
    moduleinfo = (zip_member if kind == "zip" else tar_member)("Vantri Zuzi.vst3/Contents/Resources/moduleinfo.json")
    assert f'"{version()}"'.encode() in moduleinfo


@pytest.mark.parametrize("member,source", sorted(LICENCES.items()))
def test_licence_and_notices_travel_in_both_archives(member, source):
    text = open(os.path.join(ROOT, source), "rb").read()
    assert b"\r" not in text
    assert zip_member(member) == text.replace(b"\n", b"\r\n")
    assert tar_member(member) == text


def test_licence_is_mit_with_the_projects_copyright():
    text = open(os.path.join(ROOT, "LICENSE"), encoding="utf-8").read()
    assert text.startswith("MIT License\n")
    assert "Copyright (c) 2026 The Vantri Zuzi developers" in text
    assert "THE SOFTWARE IS PROVIDED \"AS IS\"" in text


# The npm packages esbuild takes into a page's modules, from its list of inputs.
BUNDLED_PACKAGES_JS = r"""
import * as esbuild from 'esbuild';
const names = new Set();
for (const entry of process.argv.slice(1)) {
  // "npm:NAME" stands for a package the page loads pre-built (the Share panel's QR encoder).
  const from = entry.startsWith('npm:')
    ? { stdin: { contents: `export * from '${entry.slice(4)}';`, resolveDir: process.cwd(), loader: 'js' } }
    : { entryPoints: [entry] };
  const r = await esbuild.build({ ...from, bundle: true, format: 'esm', write: false,
    platform: 'browser', metafile: true, logLevel: 'silent' });
  for (const input of Object.keys(r.metafile.inputs)) {
    const m = input.match(/(?:^|\/)node_modules\/((?:@[^/]+\/)?[^/]+)\//);
    if (m) names.add(m[1]);
  }
}
console.log(JSON.stringify([...names].sort()));
"""


def bundled_packages(page_dir, prebuilt=()):
    entries = [os.path.join(page_dir, f) for f in ("app.js", "player-worklet.js") if os.path.exists(os.path.join(page_dir, f))]
    entries += [f"npm:{name}" for name in prebuilt]
    node = os.environ.get("ZUZI_NODE", "node")
    out = subprocess.run([node, "--input-type=module", "-e", BUNDLED_PACKAGES_JS, *entries], cwd=ROOT,
                         check=True, capture_output=True, text=True).stdout
    return set(__import__("json").loads(out))


def missing_notices(packages):
    notices = open(os.path.join(ROOT, "THIRD-PARTY-NOTICES"), encoding="utf-8").read()
    return sorted(p for p in packages if not re.search(rf"^npm package {re.escape(p)}$", notices, re.M))


def test_notices_cover_what_ships_and_every_npm_package_the_page_bundles(tmp_path):
    notices = open(os.path.join(ROOT, "THIRD-PARTY-NOTICES"), encoding="utf-8").read()
    for work in ("Dear ImGui", "Copyright (c) 2014-2021 Omar Cornut", "DejaVu Sans", "Bitstream Vera"):
        assert work in notices
    # The page's own bundle: each package in it needs a section headed "npm package NAME".
    # web/page/share-qrcode.js is npm qrcode made into one module beforehand: what it holds counts too.
    shipped = bundled_packages(os.path.join(ROOT, "web/page"), prebuilt=("qrcode",))
    assert "qrcode" in shipped
    assert missing_notices(shipped) == []
    # A page that imports a package (a scoped one too) is caught: the check reads the bundler's inputs.
    (tmp_path / "node_modules/left-pad").mkdir(parents=True)
    (tmp_path / "node_modules/left-pad/index.js").write_text("export const pad = (s) => ' ' + s;\n")
    (tmp_path / "node_modules/@acme/qr").mkdir(parents=True)
    (tmp_path / "node_modules/@acme/qr/index.js").write_text("export const qr = () => 1;\n")
    (tmp_path / "page").mkdir()
    (tmp_path / "page/app.js").write_text("import { pad } from 'left-pad';\nimport { qr } from '@acme/qr';\n"
                                          "console.log(pad('x'), qr());\n")
    found = bundled_packages(str(tmp_path / "page"))
    assert found == {"left-pad", "@acme/qr"}
    assert missing_notices(found) == ["@acme/qr", "left-pad"]


def sections(objdump, data, tmp_path, name):
    path = tmp_path / name
    path.write_bytes(data)
    out = subprocess.run([objdump, "-h", str(path)], check=True, capture_output=True, text=True).stdout
    return path, set(re.findall(r"^\s*\d+\s+(\S+)", out, re.M))


@pytest.mark.parametrize("kind,objdump,objcopy,member,debug", [
    ("windows", "x86_64-w64-mingw32-objdump", "x86_64-w64-mingw32-objcopy", DLL, "Vantri Zuzi.vst3.debug"),
    ("linux", "objdump", "objcopy", SO, "Vantri Zuzi.so.debug"),
])
def test_binaries_are_stripped_and_linked_to_their_debug_information(kind, objdump, objcopy, member, debug, tmp_path):
    data = (zip_member if kind == "windows" else tar_member)(member)
    path, found = sections(objdump, data, tmp_path, "stripped")
    assert not {s for s in found if s.startswith(".debug_")}, found
    assert ".gnu_debuglink" in found
    subprocess.run([objcopy, "--dump-section", f".gnu_debuglink={tmp_path / 'link'}", str(path),
                    str(tmp_path / "scratch")], check=True, capture_output=True)
    link = (tmp_path / "link").read_bytes()
    linked_name = link[:link.index(b"\0")].decode()
    crc = struct.unpack("<I", link[-4:])[0]
    assert linked_name == debug
    debug_bytes = open(os.path.join(DIST, "symbols", debug), "rb").read()
    assert zlib.crc32(debug_bytes) == crc
    _, dbg_sections = sections(objdump, debug_bytes, tmp_path, "debug")
    assert {".debug_info", ".debug_line"} <= dbg_sections
    unstripped = os.path.join(BUILD, f"{kind}-release/bundle", member)
    assert len(data) < os.path.getsize(unstripped) / 2


def utf16_value(data, key):
    """A StringFileInfo value: the key in UTF-16, NUL, padding to 4 bytes, the value, NUL."""
    k = (key + "\0").encode("utf-16-le")
    at = data.find(k)
    assert at >= 0, f"{key} not in the version resource"
    at += len(k)
    while at % 4:
        at += 1
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def test_dll_version_resource():
    data = zip_member(DLL)
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    assert fixed > 0
    ms, ls, pms, pls = struct.unpack("<4I", data[fixed + 8:fixed + 24])
    major, minor, patch = (int(x) for x in version().split("."))
    assert (ms, ls) == (pms, pls) == ((major << 16) | minor, patch << 16)
    values = {k: utf16_value(data, k) for k in
              ("CompanyName", "ProductName", "FileVersion", "ProductVersion", "FileDescription")}
    assert values["CompanyName"] == "Vantri"
    assert values["ProductName"] == "Vantri Zuzi"
    assert values["FileVersion"] == values["ProductVersion"] == full_version()
    assert "Vantri Zuzi" in values["FileDescription"]


def test_dll_imports_only_windows_libraries(tmp_path):
    dll = tmp_path / "module.vst3"
    dll.write_bytes(zip_member(DLL))
    subprocess.run([os.path.join(ROOT, "tests/module/check_imports.sh"), str(dll)], check=True)


def test_page_is_self_contained_and_its_policy_admits_exactly_its_inline_code():
    html = zip_member(PAGE).decode()
    assert html == tar_member(PAGE).decode()
    scripts = re.findall(r'<script([^>]*)>(.*?)</script>', html, re.S)
    kinds = sorted(attrs.strip() for attrs, _ in scripts)
    assert kinds == ['type="module"', 'type="text/plain" id="zuzi-worklet-source"']
    worklet = next(body for attrs, body in scripts if "zuzi-worklet-source" in attrs)
    assert "registerProcessor" in worklet and "import " not in worklet
    app = next(body for attrs, body in scripts if attrs.strip() == 'type="module"')
    assert "import " not in app.split("\n", 2)[1] and "from './" not in app
    styles = re.findall(r"<style>(.*?)</style>", html, re.S)
    assert len(styles) == 1
    assert not re.search(r'\b(src|href)="(?!data:)', html)
    csp = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"', html).group(1)
    digest = lambda text: "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"
    policy = dict((d.split(" ", 1) + [""])[:2] for d in csp.split("; "))
    assert policy["default-src"] == "'none'"
    assert policy["script-src"] == f"{digest(app)} blob: data:"
    assert policy["style-src"] == digest(styles[0])
    assert policy["connect-src"] == "ws://127.0.0.1:39741 ws: wss: http://127.0.0.1:*"  # the sharing server the user names; pairing with one on this computer


def path_without(tmp_path, missing):
    """A PATH holding every program of the usual one except MISSING."""
    shim = tmp_path / "bin"
    shim.mkdir()
    for d in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(d):
            continue
        for name in os.listdir(d):
            target = os.path.join(d, name)
            if name != missing and not (shim / name).exists() and os.access(target, os.X_OK):
                (shim / name).symlink_to(target)
    return str(shim)


@pytest.mark.parametrize("program,package", [("makensis", "nsis"), ("zip", "zip"),
                                             ("x86_64-w64-mingw32-objcopy", "binutils-mingw-w64-x86-64")])
def test_missing_tool_names_its_package_and_leaves_no_dist(program, package, tmp_path):
    dist = tmp_path / "dist"
    dist.mkdir()
    (dist / N["zip"]).write_bytes(b"an older release")
    p = release(str(dist), env={"PATH": path_without(tmp_path, program)}, check=False)
    assert p.returncode != 0
    assert f"'{program}' not found" in p.stderr and f"Debian package '{package}'" in p.stderr
    assert not dist.exists() and not (tmp_path / "dist.partial").exists()


def test_failed_step_leaves_no_dist(tmp_path):
    # A certificate file that is not one: the builds pass, then signing fails.
    (tmp_path / "bad.pem").write_text("not a certificate\n")
    dist = tmp_path / "dist"
    p = release(str(dist), env={"ZUZI_SIGN_CERT": str(tmp_path / "bad.pem"),
                                "ZUZI_SIGN_KEY": str(tmp_path / "bad.pem")}, check=False)
    assert p.returncode != 0, p.stdout
    assert "signing the DLL" in p.stdout
    assert not dist.exists() and not (tmp_path / "dist.partial").exists()


def test_signing_with_a_certificate_made_now(tmp_path):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Vantri Zuzi test signer", "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    dist = tmp_path / "dist"
    p = release(str(dist), env={"ZUZI_SIGN_CERT": str(cert), "ZUZI_SIGN_KEY": str(key)})
    assert "NOT signed" not in p.stdout
    with zipfile.ZipFile(dist / N["zip"]) as z:
        (tmp_path / "module.vst3").write_bytes(z.read(f"{N['zip_top']}/{DLL}"))
    for signed in (tmp_path / "module.vst3", dist / N["exe"]):
        v = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(signed)],
                           capture_output=True, text=True)
        assert v.returncode == 0, v.stdout + v.stderr
        assert "Signature verification: ok" in v.stdout
        # Changing one byte of the signed content breaks the signature's integrity.
        data = bytearray(signed.read_bytes())
        data[len(data) // 3] ^= 0xFF
        (tmp_path / "tampered").write_bytes(bytes(data))
        t = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(tmp_path / "tampered")],
                           capture_output=True, text=True)
        assert t.returncode != 0
    unsigned = zip_member(DLL)
    assert b"Vantri Zuzi test signer" not in unsigned
