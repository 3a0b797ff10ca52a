#!/usr/bin/env bash
# The editor through its real window: the Windows build under Wine with a private Xvfb and Wine
# prefix, clicked with the X mouse and read back from the editor's own X window
# (tests/gui_win32, with pytest). Runs in a private network namespace where it can, so port
# 39741 is never shared with other tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZUZI_WINDOWS_BUILD:-build/windows}
harness=$build/tests/gui_win32/editor_harness.exe
. scripts/gui-session.sh
require_built test-editor "$harness"
in_private_netns "$0" "$@"
gui_session "$build"

# The test host's part runs when the test host is built too.
host=$build/tools/test_host/zuzi_test_host.exe
[ -f "$host" ] && export ZUZI_TEST_HOST=$host ZUZI_BUNDLE="$build/bundle/Vantri Zuzi.vst3"
ZUZI_EDITOR_HARNESS=$harness ZUZI_SHOTS=$build/editor-shots timeout 240 scripts/pytest.sh -v tests/gui_win32 "$@"
