#!/usr/bin/env bash
# The Linux editor through its real window: the Linux bundle in the Linux test host on a private
# Xvfb, embedded with "X11EmbedWindowID" and driven by the host's run loop, clicked with the X
# mouse and read back from the editor's own X window (tests/gui_x11, with pytest). Runs in a
# private network namespace where it can, so port 39741 is never shared with other tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZUZI_LINUX_BUILD:-build/linux}
host=$build/tools/test_host/zuzi_test_host
bundle="$build/bundle/Vantri Zuzi.vst3"
shell_tests=$build/tests/gui_x11/x11_window_tests
. scripts/gui-session.sh
require_built test-editor-linux "$host" "$bundle" "$shell_tests"
in_private_netns "$0" "$@"
trap xvfb_end EXIT
xvfb_start
# The shell's own cases first: they skip under ctest, where there is no display.
timeout 60 "$shell_tests"
ZUZI_TEST_HOST=$host ZUZI_BUNDLE=$bundle ZUZI_SHOTS=$build/editor-shots \
  timeout 240 scripts/pytest.sh -v tests/gui_x11 "$@"
