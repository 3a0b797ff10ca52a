#!/usr/bin/env bash
# The demo: the Windows bundle in the test host under Wine (in a private Xvfb when there is no
# display) with its editor open, playing a test sine or a WAV file, and the receiver page served
# on http://127.0.0.1:39740/. With a display, press "Получить код" and type the code into the page.
#   scripts/demo-web.sh [--wav FILE] [--auto [--page]]
#   --auto          presses the button, reads the code off the editor and records ten seconds
#                   with the recorder (build/.../demo.wav), then prints what arrived
#   --auto --page   the same, but prints the page's address with the code filled in instead
# DEMO_BUILD_DIR picks an existing Windows build tree (default build/windows, built if needed).
set -euo pipefail
cd "$(dirname "$0")/.."
auto=0 page=0 wav=""
while [ $# -gt 0 ]; do
  case "$1" in
    --auto) auto=1 ;;
    --page) page=1 ;;
    --wav) wav=$(realpath "$2"); shift ;;
    *) echo "usage: scripts/demo-web.sh [--wav FILE] [--auto [--page]]" >&2; exit 2 ;;
  esac
  shift
done

build=${DEMO_BUILD_DIR:-build/windows}
[ -f "$build/CMakeCache.txt" ] || cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target zuzi_test_host
[ -d node_modules/ws ] || npm ci --no-audit --no-fund

pids=()
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
  display=90
  while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  echo "demo: no display, so the editor runs in Xvfb $DISPLAY"
  [ $auto = 1 ] || echo "demo: nobody can click it there; use --auto to press the button automatically"
fi
# A prefix of the demo's own, only ever started with a display (a headless wineserver breaks GUI).
export WINEPREFIX="$PWD/$build/demo-wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.zuzi-ready" ]; then
  echo "demo: preparing a Wine prefix (about 20 s the first time)"
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
  touch "$WINEPREFIX/.zuzi-ready"
fi

/usr/bin/node web/serve.js &
pids+=($!)

bundle=$(/usr/lib/wine/wine64 winepath -w "$PWD/$build/bundle/Vantri Zuzi.vst3" 2>/dev/null)
signal=(--signal sine)
[ -n "$wav" ] && signal=(--wav "$(/usr/lib/wine/wine64 winepath -w "$wav" 2>/dev/null)")
/usr/lib/wine/wine64 "$build/tools/test_host/zuzi_test_host.exe" --play "$bundle" --rate 48000 --block 512 "${signal[@]}" --editor &
host=$!
pids+=($host)

if [ $auto = 0 ]; then
  echo "demo: press \"Получить код\" in the plug-in window, open http://127.0.0.1:39740/ and type the code."
  echo "demo: close the plug-in window (or press Ctrl-C) to end."
  wait "$host" || true
  exit 0
fi
if [ $page = 1 ]; then
  /usr/bin/node scripts/demo-web.mjs --page http://127.0.0.1:39740/
  echo "demo: press Ctrl-C to end."
  wait "$host" || true
else
  /usr/bin/node scripts/demo-web.mjs --record 10 "$PWD/$build/demo.wav"
  wait "$host" || true
fi
