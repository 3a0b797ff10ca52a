#!/usr/bin/env bash
# The main job: builds the plug-in for both targets into one bundle, shows the Windows plug-in
# passing audio through bit for bit in the test host under Wine, then runs the page demo
# (scripts/demo-web.sh). See --help.
set -euo pipefail
usage() {
  cat <<'USAGE'
usage: scripts/demo.sh [--wav FILE] [--auto [--page]] [--help]

Builds the plug-in for Windows and Linux into one bundle (build/bundle/Vantri Zuzi.vst3),
checks that the Windows plug-in passes audio through bit for bit in the test host under Wine,
then starts the page demo: the test host plays with the plug-in's editor open and the receiver
page is served on http://127.0.0.1:39740/. Without a display the page demo runs with --auto.

  --wav FILE   play FILE instead of a test sine: a 16-bit or 24-bit PCM or 32-bit float WAV,
               mono or stereo, at its own sample rate; a relative path is from the current folder
  --auto       press "Получить код" automatically, read the code and record ten seconds
  --page       with --auto: print the page's address with the code instead of recording
  --help       this text

Environment: DEMO_SECONDS (length of the pass-through check, default 3), DEMO_BUILD_DIR (an
existing Windows build tree to use instead of building build/linux and build/windows).
USAGE
}
caller=$PWD
args=()
auto=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --wav)
      if [ $# -lt 2 ] || [ -z "$2" ]; then echo "demo.sh: --wav needs a FILE (see --help)" >&2; exit 2; fi
      file=$2
      [[ "$file" == /* ]] || file=$caller/$file
      if [ ! -f "$file" ]; then echo "demo.sh: --wav $2: no such file" >&2; exit 2; fi
      args+=(--wav "$file"); shift ;;
    --auto) auto=1; args+=("$1") ;;
    --page) args+=("$1") ;;
    *) echo "demo.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
. scripts/tools.sh

. scripts/demo-steps.sh

if [ -n "${DEMO_BUILD_DIR:-}" ]; then
  build=$DEMO_BUILD_DIR
  case "$build" in /*) build_abs=$build ;; *) build_abs=$PWD/$build ;; esac
  stage "Building the test host and the Windows plug-in in $build"
  quietly "building" "$build/demo-build.log" cmake --build "$build" -j "$(nproc)" --target zuzi_test_host
  bundle="$build_abs/bundle/Vantri Zuzi.vst3"
  bundle_note="(the Windows target only: DEMO_BUILD_DIR builds no Linux one)"
else
  build=build/windows
  build_abs=$PWD/$build
  stage "Building the plug-in for Linux and Windows"
  mkdir -p build
  quietly "building" build/demo-build.log scripts/build.sh
  bundle="$PWD/build/bundle/Vantri Zuzi.vst3"
  bundle_note="(Windows and Linux)"
fi
echo "bundle: $bundle $bundle_note"
(cd "$bundle" && find . -type f | sort | sed 's/^\./  /')
echo "imports of the Windows DLL (Windows' own only):"
"$ZUZI_MINGW_OBJDUMP" -p "$bundle/Contents/x86_64-win/Vantri Zuzi.vst3" | sed -n 's/^\s*DLL Name: /  /p'

stage "Pass-through check: ${DEMO_SECONDS:-3} s of a known sequence through the Windows plug-in under Wine"
[ -f "$build_abs/wineprefix/.zuzi-ready" ] || echo "  (a Wine prefix is made first: about 20 s the first time)"
check_log="$build_abs/demo-check.log"
status=0
(
  export WINEPREFIX="$build_abs/wineprefix"
  s=0
  scripts/wine-run.sh "$build/tools/test_host/zuzi_test_host.exe" --play "$bundle" \
    --seconds "${DEMO_SECONDS:-3}" --rate 48000 --block 512 --signal sequence || s=$?
  "$ZUZI_WINESERVER" -w || true
  exit $s
) >"$check_log" 2>&1 &
progress "checking" $! || status=$?
if [ $status -ne 0 ]; then
  echo "demo: the pass-through check failed (exit $status):" >&2
  host_cause "$check_log" >&2
  exit 1
fi
grep '^play: .* blocks' "$check_log" | sed 's/^play: /  /'

if [ -z "${DISPLAY:-}" ] && [ $auto = 0 ]; then
  echo "demo: no display, so the page demo runs with --auto"
  args+=(--auto)
fi
DEMO_BUILD_DIR=$build DEMO_BUNDLE=$bundle exec scripts/demo-web.sh ${args[@]+"${args[@]}"}
