#!/usr/bin/env bash
# The editor through its real window: the Windows build under Wine with a private Xvfb and Wine
# prefix, clicked with the X mouse and read back from the editor's own X window. Runs in a
# private network namespace where it can, so port 39741 is never shared with other tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZUZI_WINDOWS_BUILD:-build/windows}
harness=$build/tests/editor/editor_harness.exe
if [ ! -f "$harness" ]; then
  echo "test-editor: $harness is missing (build the windows preset first)" >&2
  exit 1
fi
if [ -z "${ZUZI_IN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec unshare -n env ZUZI_IN_NETNS=1 "$0" "$@"
fi
[ -n "${ZUZI_IN_NETNS:-}" ] && ip link set lo up

# A display number nobody holds.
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

# This prefix is only ever started with a display: a headless wineserver breaks GUI programs.
if [ ! -f "$WINEPREFIX/.zuzi-ready" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
  touch "$WINEPREFIX/.zuzi-ready"
fi

host=$build/tests/host/zuzi_test_host.exe
bundle="$build/bundle/Vantri Zuzi.vst3"
extra=()
[ -f "$host" ] && extra=("$host" "$bundle")
timeout 240 /usr/bin/python3 tests/editor/gui_e2e.py "$harness" "$build/editor-shots" "${extra[@]}"
