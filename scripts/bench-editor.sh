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
display=77
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display"
export WINEPREFIX="$PWD/$build/gui-wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
if [ ! -f "$WINEPREFIX/.zuzi-ready" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
  touch "$WINEPREFIX/.zuzi-ready"
fi
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
x0=$(ticks "$xvfb")
/usr/lib/wine/wine64 "$bench" "${1:-10}"
x1=$(ticks "$xvfb")
echo "Xvfb over the whole run: $(( (x1 - x0) * 1000 / $(getconf CLK_TCK) )) ms of CPU"
