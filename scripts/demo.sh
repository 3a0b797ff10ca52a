#!/usr/bin/env bash
# The main job: builds the plug-in bundle for both targets, shows the Windows bundle passing audio
# through bit for bit in the test host under Wine, then runs the full demo: the host plays a
# test signal (or --wav FILE) with the plug-in's editor open and the receiver page is served on
# http://127.0.0.1:39740/. Without a display nobody can click the editor, so the demo then runs
# with --auto: it presses the button, reads the code off the editor and records ten seconds.
#   scripts/demo.sh [--wav FILE] [--auto [--page]]
# DEMO_SECONDS sets the length of the pass-through check (default 3); DEMO_BUILD_DIR uses an
# existing Windows build tree instead of building build/linux and build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tools.sh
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
"$ZUZI_MINGW_OBJDUMP" -p "$bundle/Contents/x86_64-win/Vantri Zuzi.vst3" | sed -n 's/^\s*DLL Name: /  /p'
(
  export WINEPREFIX="$PWD/$build/wineprefix"
  status=0
  scripts/wine-run.sh "$build/tools/test_host/zuzi_test_host.exe" --play "$bundle" \
    --seconds "${DEMO_SECONDS:-3}" --rate 48000 --block 512 --signal sequence || status=$?
  "$ZUZI_WINESERVER" -w || true
  exit $status
)

args=("$@")
if [ -z "${DISPLAY:-}" ] && [[ ! " ${args[*]} " =~ " --auto " ]]; then
  echo "demo: no display, running the page demo with --auto"
  args+=(--auto)
fi
DEMO_BUILD_DIR=$build exec scripts/demo-web.sh "${args[@]}"
