#!/usr/bin/env bash
# End to end through the real plug-in: the test host plays a known sequence with the editor open
# in a private Xvfb; tests/e2e/e2e.test.mjs clicks the editor, reads the code off its pixels, and
# pairs the receiver page (headless Chromium) and the recorder with it. By default the Windows
# plug-in under Wine (in a prefix only ever started with a display); with --linux the Linux
# plug-in in the native test host. Runs in a private network namespace where it can.
# Usage: scripts/e2e.sh [--linux]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/gui-session.sh
if [ "${1:-}" = --linux ]; then
  build=${ZUZI_LINUX_BUILD:-build/linux}
  host_exe=$build/tools/test_host/zuzi_test_host
  bundle_dir="$PWD/$build/bundle/Vantri Zuzi.vst3"
  require_built e2e "$host_exe" "$bundle_dir"
  in_private_netns "$0" "$@"
  trap xvfb_end EXIT
  xvfb_start
  ZUZI_HOST_EXE=$host_exe ZUZI_HOST_RUNNER='' ZUZI_BUNDLE=$bundle_dir ZUZI_E2E_TARGET="the Linux plug-in" \
    ZUZI_SHOTS=$build/e2e-shots timeout 240 "$ZUZI_NODE" --test tests/e2e/e2e.test.mjs
  exit 0
fi
build=${ZUZI_WINDOWS_BUILD:-build/windows}
host_exe=$build/tools/test_host/zuzi_test_host.exe
bundle_dir="$PWD/$build/bundle/Vantri Zuzi.vst3"
require_built e2e "$host_exe" "$bundle_dir"
in_private_netns "$0" "$@"
gui_session "$build" e2e  # a prefix apart from the editor tests', which may run beside
bundle=$("$ZUZI_WINE" winepath -w "$bundle_dir" 2>/dev/null)
ZUZI_HOST_EXE=$host_exe ZUZI_HOST_RUNNER="$ZUZI_WINE" ZUZI_BUNDLE=$bundle ZUZI_SHOTS=$build/e2e-shots \
  timeout 240 "$ZUZI_NODE" --test tests/e2e/e2e.test.mjs
