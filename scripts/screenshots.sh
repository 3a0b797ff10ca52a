#!/usr/bin/env bash
# Makes the documentation's pictures again from one pairing: the Linux plug-in in the Linux test
# host on a private Xvfb (its editor ready, showing a code, on air) and the receiver page in
# headless Chromium playing that plug-in's stream (on a desktop in the light scheme, and 360 px
# wide in the dark one). Runs in a private network namespace, since it binds the product's ports.
# Usage: scripts/screenshots.sh [OUTDIR] (default docs/)
# Environment: ZUZI_LINUX_BUILD (the Linux build tree, default build/linux).
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
out=$(realpath -m "${1:-$(dirname "$0")/../docs}")
cd "$(dirname "$0")/.."
. scripts/gui-session.sh
. scripts/demo-steps.sh
build=${ZUZI_LINUX_BUILD:-build/linux}
host_exe=$build/tools/test_host/zuzi_test_host
bundle="$build/bundle/Vantri Zuzi.vst3"
require_built screenshots "$host_exe" "$bundle"
mkdir -p "$out"
in_private_netns "$0" "$out"
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund

pids=()
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/zuzi-shots.XXXXXX")
export TMPDIR=$run_dir
cleanup() {
  exec 5>&-
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}" 2>/dev/null || true
  xvfb_end
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "screenshots: $*" >&2; [ -f "$run_dir/host.log" ] && host_cause "$run_dir/host.log" >&2; exit 1; }
driver() { "$ZUZI_PYTHON" tools/editor_driver/editor_driver.py --shots "$run_dir/editor" "$@"; }

# Captures the editor into OUT/NAME once its Russian words contain WORD (30 s at most).
editor_shot_when() {
  local word=$1 name=$2
  for _ in $(seq 60); do
    if driver text "$name" 2>/dev/null | grep -q "$word"; then
      cp "$run_dir/editor/$name" "$out/$name"
      echo "  $out/$name"
      return 0
    fi
    sleep 0.5
  done
  fail "the editor never read \"$word\" for $name"
}

stage "The plug-in's editor in the Linux test host"
xvfb_start
"$ZUZI_NODE" web/serve.js >"$run_dir/serve.log" 2>&1 &
pids+=($!)
# The host plays until its stdin closes: a FIFO held open here, closed by the clean-up.
mkfifo "$run_dir/host.stdin"
exec 5<>"$run_dir/host.stdin"
"$host_exe" --play "$bundle" --block 480 --signal sine --rate 48000 --editor \
  <"$run_dir/host.stdin" 5>&- >"$run_dir/host.log" 2>&1 &
host=$!
pids+=("$host")
for _ in $(seq 30); do
  kill -0 "$host" 2>/dev/null || fail "the test host stopped before its window appeared"
  driver wait-editor 1 >/dev/null 2>&1 && break
done
driver wait-editor 1 >/dev/null || fail "the editor window did not appear within 30 s"
"$ZUZI_XDOTOOL" mousemove 0 0
editor_shot_when "Готов" editor.png

code=$(driver new-code editor-code) || fail "could not press \"Получить код\" or read the code"
cp "$run_dir/editor/editor-code.png" "$out/editor-code.png"
echo "  $out/editor-code.png (code $code)"

stage "The receiver page playing the plug-in's stream"
until curl -sf -o /dev/null http://127.0.0.1:39740/; do
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$run_dir/serve.log" >&2; fail "the page server stopped"; }
  sleep 0.1
done
"$ZUZI_NODE" tools/screenshots/page_shot.js "http://127.0.0.1:39740/?code=${code// /%20}" "$out/receiver-page.png" \
  "$run_dir/page-ready" "$out/receiver-page-dark.png" &
page=$!
pids+=("$page")
while [ ! -e "$run_dir/page-ready" ]; do
  kill -0 "$page" 2>/dev/null || fail "the page did not play the stream"
  sleep 0.2
done
echo "  $out/receiver-page.png"
echo "  $out/receiver-page-dark.png"
editor_shot_when "эфире" editor-on-air.png

echo "screenshots: wrote editor.png, editor-code.png, editor-on-air.png, receiver-page.png and receiver-page-dark.png in $out"
