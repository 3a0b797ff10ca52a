#!/usr/bin/env bash
# End to end through the Windows plug-in under Wine: the test host plays a known sequence with
# the editor open in a private Xvfb; tests/e2e/e2e.test.mjs clicks the editor, reads the code off
# its pixels, and pairs the receiver page (headless Chromium) and the recorder with it. Runs in a
# private network namespace where it can, and in a Wine prefix only ever started with a display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZUZI_WINDOWS_BUILD:-build/windows}
host_exe=$build/tools/test_host/zuzi_test_host.exe
bundle_dir="$PWD/$build/bundle/Vantri Zuzi.vst3"
. scripts/gui-session.sh
require_built e2e "$host_exe" "$bundle_dir"
in_private_netns "$0" "$@"
gui_session "$build"
bundle=$("$ZUZI_WINE" winepath -w "$bundle_dir" 2>/dev/null)
ZUZI_HOST_EXE=$host_exe ZUZI_BUNDLE=$bundle ZUZI_SHOTS=$build/e2e-shots \
  timeout 240 "$ZUZI_NODE" --test tests/e2e/e2e.test.mjs
