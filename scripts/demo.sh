#!/usr/bin/env bash
# The main job: builds the plug-in for both targets, then loads the Windows bundle into the test
# host under Wine and plays a reproducible sequence through it in real time, checking that every
# block comes back bit for bit. DEMO_SECONDS sets the length (default 3); DEMO_BUILD_DIR uses an
# existing Windows build tree instead of building build/linux and build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DEMO_BUILD_DIR:-}" ]; then
  build=$DEMO_BUILD_DIR
  cmake --build "$build" -j "$(nproc)" --target zuzi_test_host
else
  scripts/build.sh
  build=build/windows
fi
bundle="$PWD/$build/bundle/Vantri Zuzi.vst3"
echo "bundle: $bundle"
(cd "$bundle" && find . -type f | sort | sed 's/^\./  /')
echo "imports of the DLL (Windows' own only):"
x86_64-w64-mingw32-objdump -p "$bundle/Contents/x86_64-win/Vantri Zuzi.vst3" | sed -n 's/^\s*DLL Name: /  /p'
export WINEPREFIX="$PWD/$build/wineprefix"
status=0
scripts/wine-run.sh "$build/tests/host/zuzi_test_host.exe" --play "$bundle" \
  --seconds "${DEMO_SECONDS:-3}" --rate 48000 --block 512 --signal sequence || status=$?
/usr/lib/wine/wineserver -w || true
exit $status
