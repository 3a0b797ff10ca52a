#!/usr/bin/env bash
# The open, idle editor's CPU use under Wine with a private Xvfb, against a peer that builds a
# frame every 16 ms (presented only when changed) and one that draws each, in one run.
# Usage: scripts/bench-editor.sh [SECONDS_PER_SPAN] (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZUZI_WINDOWS_BUILD:-build/windows}
bench=$build/tests/gui_win32/editor_idle_cpu.exe
. scripts/gui-session.sh
require_built bench-editor "$bench"
in_private_netns "$0" "$@"
gui_session "$build"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
x0=$(ticks "$xvfb_pid")
"$ZUZI_WINE" "$bench" "${1:-10}"
x1=$(ticks "$xvfb_pid")
echo "Xvfb over the whole run: $(( (x1 - x0) * 1000 / $(getconf CLK_TCK) )) ms of CPU"
