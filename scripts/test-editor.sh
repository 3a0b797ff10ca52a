#!/usr/bin/env bash
# The editor through its real window: the Windows build under Wine with a private Xvfb and Wine
# prefix, clicked with the X mouse and read back from the editor's own X window. Runs in a
# private network namespace where it can, so port 39741 is never shared with other tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZUZI_WINDOWS_BUILD:-build/windows}
harness=$build/tests/editor_window/editor_harness.exe
. scripts/gui-session.sh
require_built test-editor "$harness"
in_private_netns "$0" "$@"
gui_session "$build"

host=$build/tools/test_host/zuzi_test_host.exe
bundle="$build/bundle/Vantri Zuzi.vst3"
extra=()
[ -f "$host" ] && extra=("$host" "$bundle")
timeout 240 /usr/bin/python3 tests/editor_window/gui_e2e.py "$harness" "$build/editor-shots" "${extra[@]}"
