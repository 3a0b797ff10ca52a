#!/usr/bin/env bash
# The release: one scripts/release.sh run into build/release-test (unsigned) and a second one
# elsewhere, later, compiled afresh; then their checks in tests/release: the files, archives,
# stripped binaries and version resource; missing tools and failed steps; signing with a
# certificate made for the run; the two builds compared byte for byte; and the installer under
# Wine in a fresh prefix (with the Windows build's test host, ZUZI_WINDOWS_BUILD, for the
# self-test on the installed bundle).
# Usage: scripts/test-release.sh [--build | --second | --check | --compare]
#   one step only: the release, the second build (after the first), the checks of the release, or
#   the byte-for-byte comparison of the two; scripts/test.sh runs each step once what it needs is
#   done. Without an argument, all four.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tools.sh
. scripts/netns.sh
case ${1:-all} in
  all) steps="build second check compare" ;;
  --build | --second | --check | --compare) steps=${1#--} ;;
  *) echo "usage: scripts/test-release.sh [--build | --second | --check | --compare]" >&2; exit 2 ;;
esac
step() { [[ " $steps " == *" $1 "* ]]; }
# There is no network inside the namespace: the Node packages come first.
[ -d node_modules/esbuild ] || npm ci --no-audit --no-fund
in_private_netns "$0" "$@"
out=${ZUZI_RELEASE_TEST_DIR:-build/release-test}
export ZUZI_RELEASE_BUILD=$PWD/$out/build ZUZI_RELEASE_DIST=$PWD/$out/dist ZUZI_RELEASE_SECOND=$PWD/$out/repro-second
if step build; then
  start=$(date +%s)
  rm -f "$out/release.log"
  mkdir -p "$out"
  ZUZI_DIST=$ZUZI_RELEASE_DIST scripts/release.sh >"$out/release.log" 2>&1 || { cat "$out/release.log"; exit 1; }
  echo "--- release built in $(( $(date +%s) - start )) s"
fi
if step second; then
  # Another folder, a later time, and no compiler output from the cache, which would only
  # compare the cache with itself.
  start=$(date +%s)
  rm -rf "$ZUZI_RELEASE_SECOND"
  log=$(CCACHE_DISABLE=1 ZUZI_RELEASE_PARTS=archives ZUZI_RELEASE_BUILD=$ZUZI_RELEASE_SECOND/elsewhere/build \
          ZUZI_DIST=$ZUZI_RELEASE_SECOND/dist scripts/release.sh 2>&1) || { printf '%s\n' "$log"; exit 1; }
  echo "--- the second build, elsewhere, in $(( $(date +%s) - start )) s"
fi
if step compare; then
  [ -d "$ZUZI_RELEASE_SECOND/dist" ] || { echo "test-release: no second build: run scripts/test-release.sh --second" >&2; exit 1; }
  scripts/pytest.sh -q tests/release/test_reproducible.py
fi
step check || exit 0
[ -f "$out/release.log" ] || { echo "test-release: no release in $out: run scripts/test-release.sh --build first" >&2; exit 1; }
grep '^release:' "$out/release.log"
# Unsigned without a certificate, and it says so.
grep -q 'NOT signed' "$out/release.log" || { echo "release.sh did not say the release is unsigned"; exit 1; }
scripts/pytest.sh -q tests/release/test_artifacts.py
"$ZUZI_NODE" --test tests/release/page_bundle.test.mjs
windows_build=${ZUZI_WINDOWS_BUILD:-build/windows}
host_exe=$windows_build/tools/test_host/zuzi_test_host.exe
if [ -f "$host_exe" ]; then
  start=$(date +%s)
  scripts/pytest.sh -q tests/release/test_installer.py
  echo "--- installer under Wine in $(( $(date +%s) - start )) s"
else
  echo "--- installer under Wine skipped: no Windows test host at $host_exe"
fi

# The self-contained page from the zip, opened from disk, through the Windows plug-in.
if [ -f "$host_exe" ]; then
  echo "--- the page from file:// end to end through the Windows plug-in under Wine"
  (
    . scripts/wine.sh
    . scripts/gui-session.sh
    unpacked=$PWD/$out/unpacked
    rm -rf "$unpacked" && mkdir -p "$unpacked"
    unzip -q "$ZUZI_RELEASE_DIST"/Vantri-Zuzi-*-windows-x64.zip -d "$unpacked"
    top=$(ls -d "$unpacked"/Vantri-Zuzi-*)
    gui_session "$out"
    ZUZI_HOST_EXE=$host_exe ZUZI_BUNDLE=$("$ZUZI_WINE" winepath -w "$top/Vantri Zuzi.vst3" 2>/dev/null) \
      ZUZI_PAGE_FILE="$top/Vantri Zuzi receiver.html" ZUZI_SHOTS=$out/e2e-shots \
      timeout 240 "$ZUZI_NODE" --test tests/e2e/page_file.test.mjs
  )
else
  echo "--- the page from file:// end to end skipped: no Windows build at $windows_build"
fi
