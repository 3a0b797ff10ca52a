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
. scripts/gui-session.sh

[ -d node_modules/ws ] || npm ci --no-audit --no-fund
# Recording needs nobody else to reach the ports, so it runs in a private network namespace
# where it can (a display reached over TCP stays outside).
if [ $auto = 1 ] && [ $page = 0 ] && [[ "${DISPLAY:-:}" == :* ]]; then
  if [ -n "$wav" ]; then in_private_netns "$0" --auto --wav "$wav"; else in_private_netns "$0" --auto; fi
fi
build=${DEMO_BUILD_DIR:-build/windows}
[ -f "$build/CMakeCache.txt" ] || cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target zuzi_test_host

pids=()
cleanup() {
  wine_end
  xvfb_end
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
  xvfb_start
  echo "demo: no display, so the editor runs in Xvfb $DISPLAY"
  [ $auto = 1 ] || echo "demo: nobody can click it there; use --auto to press the button automatically"
fi
# A prefix of the demo's own, only ever started with a display (a headless wineserver breaks GUI).
[ -f "$PWD/$build/demo-wineprefix/.zuzi-ready" ] || echo "demo: preparing a Wine prefix (about 20 s the first time)"
wine_prefix "$PWD/$build/demo-wineprefix"

"$ZUZI_NODE" web/serve.js &
pids+=($!)

bundle=$("$ZUZI_WINE" winepath -w "$PWD/$build/bundle/Vantri Zuzi.vst3" 2>/dev/null)
signal=(--signal sine)
[ -n "$wav" ] && signal=(--wav "$("$ZUZI_WINE" winepath -w "$wav" 2>/dev/null)")
"$ZUZI_WINE" "$build/tools/test_host/zuzi_test_host.exe" --play "$bundle" --rate 48000 --block 512 "${signal[@]}" --editor &
host=$!
pids+=($host)

if [ $auto = 0 ]; then
  echo "demo: press \"Получить код\" in the plug-in window, open http://127.0.0.1:39740/ and type the code."
  echo "demo: close the plug-in window (or press Ctrl-C) to end."
  wait "$host" || true
  exit 0
fi

# The automatic half: the editor driver presses "Получить код" and reads the code off the screen.
driver() { "$ZUZI_PYTHON" tools/editor_driver/editor_driver.py --shots "$build/demo-shots" "$@"; }
if ! driver wait-editor 30 >/dev/null; then
  echo "demo: the editor window did not appear" >&2
  exit 1
fi
sleep 0.5
if ! code=$(driver new-code code); then
  echo "demo: could not press \"Получить код\" or read the code off the editor" >&2
  exit 1
fi
echo "demo: the editor shows the code $code"
if [ $page = 1 ]; then
  echo "demo: open http://127.0.0.1:39740/?code=${code// /} in Chromium, Firefox or Edge"
  echo "demo: press Ctrl-C to end."
  wait "$host" || true
else
  echo "demo: recording 10 s into $PWD/$build/demo.wav"
  status=0
  "$ZUZI_NODE" tools/recorder/record.js "${code// /}" "$PWD/$build/demo.wav" --seconds 10 || status=$?
  driver close-host
  wait "$host" || true
  exit $status
fi
