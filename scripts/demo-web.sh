#!/usr/bin/env bash
# The demo: the Windows bundle in the test host under Wine (in a private Xvfb when there is no
# display) with its editor open, playing a test sine or a WAV file, and the receiver page served
# on http://127.0.0.1:39740/. See --help.
set -euo pipefail
usage() {
  cat <<'USAGE'
usage: scripts/demo-web.sh [--wav FILE] [--auto [--page]] [--help]

Runs the Windows plug-in in the test host under Wine with its editor open, playing a test sine
(or FILE), and serves the receiver page on http://127.0.0.1:39740/. With a display, press
"Получить код" in the plug-in window and type the code into the page.

  --wav FILE   play FILE: a 16-bit or 24-bit PCM or 32-bit float WAV, mono or stereo, at its
               own sample rate; a relative path is from the current folder
  --auto       press the button automatically, read the code off the editor and record ten
               seconds with the recorder (BUILD/demo.wav), then say what arrived
  --page       with --auto: print the page's address with the code filled in instead
  --help       this text

Environment: DEMO_BUILD_DIR (the Windows build tree, default build/windows, built if needed),
DEMO_BUNDLE (the bundle to load, default BUILD/bundle/Vantri Zuzi.vst3).
USAGE
}
caller=$PWD
auto=0 page=0 wav=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --auto) auto=1 ;;
    --page) page=1 ;;
    --wav)
      if [ $# -lt 2 ] || [ -z "$2" ]; then echo "demo-web.sh: --wav needs a FILE (see --help)" >&2; exit 2; fi
      wav=$2
      [[ "$wav" == /* ]] || wav=$caller/$wav
      if [ ! -f "$wav" ]; then echo "demo-web.sh: --wav $2: no such file" >&2; exit 2; fi
      shift ;;
    *) echo "demo-web.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
. scripts/gui-session.sh

. scripts/demo-steps.sh

[ -d node_modules/ws ] || npm ci --no-audit --no-fund
# Recording needs nobody else to reach the ports, so it runs in a private network namespace
# where it can (a display reached over TCP stays outside).
if [ $auto = 1 ] && [ $page = 0 ] && [[ "${DISPLAY:-:}" == :* ]]; then
  if [ -n "$wav" ]; then in_private_netns "$0" --auto --wav "$wav"; else in_private_netns "$0" --auto; fi
fi
build=${DEMO_BUILD_DIR:-build/windows}
case "$build" in /*) build_abs=$build ;; *) build_abs=$PWD/$build ;; esac
bundle=${DEMO_BUNDLE:-$build_abs/bundle/Vantri Zuzi.vst3}
if [ -z "${DEMO_BUNDLE:-}" ]; then
  stage "Building the test host and the Windows plug-in in $build"
  [ -f "$build/CMakeCache.txt" ] || quietly "configuring" "$build.configure.log" cmake --preset windows -B "$build"
  quietly "building" "$build/demo-build.log" cmake --build "$build" -j "$(nproc)" --target zuzi_test_host
  echo "bundle: $bundle"
fi

pids=()
# Everything the run makes (the host's log, Xvfb's number, the OCR's images, Wine's and the
# browser's temporary files) goes into one folder, removed at the end.
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/zuzi-demo.XXXXXX")
export TMPDIR=$run_dir
cleanup() {
  wine_end
  xvfb_end
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT INT TERM

stage "Starting the plug-in in the test host"
if [ -z "${DISPLAY:-}" ]; then
  xvfb_start
  echo "  no display, so the editor runs in a private Xvfb ($DISPLAY)"
  [ $auto = 1 ] || echo "  nobody can click it there; use --auto to press the button automatically"
fi
# A prefix of the demo's own, only ever started with a display (a headless wineserver breaks GUI).
prefix="$build_abs/demo-wineprefix"
if [ -f "$prefix/.zuzi-ready" ]; then
  wine_prefix "$prefix"
else
  wine_prefix "$prefix" >"$run_dir/prefix.log" 2>&1 &
  progress "making a Wine prefix (about 20 s, only the first time)" $! || { echo "demo: no Wine prefix:" >&2; tail -n 20 "$run_dir/prefix.log" >&2; exit 1; }
  wine_prefix "$prefix"
fi

"$ZUZI_NODE" web/serve.js >"$run_dir/serve.log" 2>&1 &
pids+=($!)

win_bundle=$("$ZUZI_WINE" winepath -w "$bundle" 2>/dev/null)
signal=(--signal sine --rate 48000)
[ -n "$wav" ] && signal=(--wav "$("$ZUZI_WINE" winepath -w "$wav" 2>/dev/null)")
host_log="$run_dir/host.log"
# The host's words go to its log; the user sees what it plays and any failure, not its internals.
"$ZUZI_WINE" "$build/tools/test_host/zuzi_test_host.exe" --play "$win_bundle" --block 512 "${signal[@]}" --editor \
  >"$host_log" 2>&1 &
host=$!
pids+=("$host")

# Waits up to 30 s for the editor; the host stopping first ends the demo with its own words.
wait_editor() {
  for _ in $(seq 30); do
    if ! kill -0 "$host" 2>/dev/null; then
      local s=0
      wait "$host" || s=$?
      echo "demo: the test host stopped before its window appeared (exit $s):" >&2
      host_cause "$host_log" >&2
      exit 1
    fi
    driver wait-editor 1 >/dev/null 2>&1 && return 0
  done
  echo "demo: the editor window did not appear within 30 s; the test host says:" >&2
  host_cause "$host_log" >&2
  exit 1
}
driver() { "$ZUZI_PYTHON" tools/editor_driver/editor_driver.py --shots "$build/demo-shots" "$@"; }
wait_editor
# (With the editor open the host runs until its window closes, whatever it says of stdin.)
grep '^play: ' "$host_log" | grep -v 'since the epoch' | sed 's/^play: /  playing /; s/until stdin closes/until the window is closed/' || true
echo "  receiver page: http://127.0.0.1:39740/"

if [ $auto = 0 ]; then
  echo "demo: press \"Получить код\" in the plug-in window, open http://127.0.0.1:39740/ and type the code."
  echo "demo: close the plug-in window (or press Ctrl-C) to end."
  wait "$host" || true
  exit 0
fi

stage "Pairing: pressing \"Получить код\" and reading the code"
sleep 0.5
if ! code=$(driver new-code code); then
  echo "demo: could not press \"Получить код\" or read the code off the editor" >&2
  kill -0 "$host" 2>/dev/null || host_cause "$host_log" >&2
  exit 1
fi
echo "  the editor shows the code $code"
if [ $page = 1 ]; then
  echo "demo: open http://127.0.0.1:39740/?code=${code// /} in Chromium, Firefox or Edge"
  echo "demo: the editor's screenshots are in $build_abs/demo-shots/"
  echo "demo: press Ctrl-C to end."
  wait "$host" || true
else
  stage "Recording 10 s into $build_abs/demo.wav"
  status=0
  "$ZUZI_NODE" tools/recorder/record.js "${code// /}" "$build_abs/demo.wav" --seconds 10 || status=$?
  driver close-host >/dev/null 2>&1 || true
  wait "$host" || true
  grep '^play: .* blocks' "$host_log" | sed 's/^play: /  the test host played /; s/until stdin closes/until its window was closed/' || true
  if [ $status -ne 0 ] && ! grep -q 'every output equals its input' "$host_log"; then host_cause "$host_log" >&2; fi
  [ -s "$build_abs/demo.wav" ] && echo "demo: the recording is $build_abs/demo.wav (32-bit float stereo WAV)"
  echo "demo: the editor's screenshots are in $build_abs/demo-shots/"
  exit $status
fi
