#!/usr/bin/env bash
# The open, idle editor's CPU use under Wine with a private Xvfb, against a peer that redraws
# every 16 ms, in one run. Usage: scripts/bench-editor.sh [SECONDS_PER_SPAN] (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZUZI_WINDOWS_BUILD:-build/windows}
bench=$build/tests/editor/editor_idle_cpu.exe
[ -f "$bench" ] || { echo "bench-editor: $bench is missing (build the windows preset first)" >&2; exit 1; }
if [ -z "${ZUZI_IN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec unshare -n env ZUZI_IN_NETNS=1 "$0" "$@"
fi
[ -n "${ZUZI_IN_NETNS:-}" ] && ip link set lo up
. scripts/gui-session.sh
gui_session "$build"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
x0=$(ticks "$gui_xvfb")
/usr/lib/wine/wine64 "$bench" "${1:-10}"
x1=$(ticks "$gui_xvfb")
echo "Xvfb over the whole run: $(( (x1 - x0) * 1000 / $(getconf CLK_TCK) )) ms of CPU"
