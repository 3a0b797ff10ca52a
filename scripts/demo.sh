#!/usr/bin/env bash
# The main job: builds the plug-in for both targets into one bundle, shows the Windows plug-in
# passing audio through bit for bit in the test host under Wine, then runs the page demo
# (scripts/demo-web.sh), or with --share the sharing demo (tests/share/demo.js). See --help.
set -euo pipefail
usage() {
  cat <<'USAGE'
usage: scripts/demo.sh [--wav FILE] [--auto [--page]] [--share] [--help]

Builds the plug-in for Windows and Linux into one bundle (build/bundle/Vantri Zuzi.vst3),
checks that the Windows plug-in passes audio through bit for bit in the test host under Wine,
then starts the page demo: the test host plays with the plug-in's editor open and the receiver
page is served on http://127.0.0.1:39740/. Without a display the page demo runs with --auto.

  --wav FILE   play FILE instead of a test sine: a 16-bit or 24-bit PCM or 32-bit float WAV,
               mono or stereo, at its own sample rate; a relative path is from the current folder
  --auto       press "Получить код" automatically, read the code and record ten seconds
  --page       with --auto: print the page's address with the code instead of recording
  --share      share instead: a local sharing server (scripts/share-server.sh) and headless
               Chromium, each in a network namespace of its own, the plug-in in the test host
               playing a tone on each side, the receiver page sharing at 256 kb/s and a listener
               page; records 10 s from the listener (build/windows/demo-share.wav) and prints its level
               and SNR against what the plug-in sent. Needs root (for the namespaces) and janus
               (scripts/setup.sh installs it)
  --help       this text

Environment: DEMO_SECONDS (length of the pass-through check, default 3), DEMO_BUILD_DIR (an
existing Windows build tree to use instead of building build/linux and build/windows).
USAGE
}
caller=$PWD
args=()
auto=0 share=0 page_args=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --wav)
      if [ $# -lt 2 ] || [ -z "$2" ]; then echo "demo.sh: --wav needs a FILE (see --help)" >&2; exit 2; fi
      file=$2
      [[ "$file" == /* ]] || file=$caller/$file
      if [ ! -f "$file" ]; then echo "demo.sh: --wav $2: no such file" >&2; exit 2; fi
      args+=(--wav "$file"); page_args=1; shift ;;
    --auto) auto=1; page_args=1; args+=("$1") ;;
    --page) page_args=1; args+=("$1") ;;
    --share) share=1 ;;
    *) echo "demo.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
. scripts/tools.sh
if [ $share = 1 ]; then
  if [ $page_args = 1 ]; then echo "demo.sh: --share plays the test host's own tones, on its own: no --wav, --auto or --page" >&2; exit 2; fi
  if [ "$(id -u)" != 0 ]; then
    echo "demo.sh: --share needs root: it makes network namespaces for the sharing server and the browsers (run it with sudo)" >&2
    exit 1
  fi
  command -v "${ZUZI_JANUS:-janus}" >/dev/null || { echo "demo.sh: --share needs janus (scripts/setup.sh installs it)" >&2; exit 1; }
fi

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

if [ $share = 1 ]; then
  stage "Sharing: the sharing server and the browsers in network namespaces of their own"
  if [ ! -d node_modules/ws ] || [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/qrcode ]; then
    quietly "installing the Node packages" build/demo-npm.log npm ci --no-audit --no-fund
  fi
  . tests/share/netns_pair.sh
  echo "  the server's namespace $srv (10.77.0.1), the browsers' and the plug-in's $cli (10.77.0.2)"
  ip netns exec "$cli" env ZUZI_IN_NETNS=1 ZUZI_SHARE_SERVER_NETNS="$srv" ZUZI_SHARE_STATE="$state" \
    ZUZI_WINDOWS_BUILD="$build_abs" ZUZI_SHARE_BUNDLE="$bundle" ZUZI_SHARE_PREFIX=demo ZUZI_SHOTS="$build_abs/demo-share-shots" \
    tests/share/with_plugin.sh windows "$ZUZI_NODE" tests/share/demo.js "$build_abs/demo-share.wav" 10
  echo "demo: the listener's recording is $build_abs/demo-share.wav (32-bit float stereo WAV)"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ $auto = 0 ]; then
  echo "demo: no display, so the page demo runs with --auto"
  args+=(--auto)
fi
DEMO_BUILD_DIR=$build DEMO_BUNDLE=$bundle exec scripts/demo-web.sh ${args[@]+"${args[@]}"}
