#!/usr/bin/env bash
# Soak benchmark of the listening side, not a test: for each latency choice (Low, Normal, Safe) the
# Windows plug-in plays a sine in the test host under Wine (scripts/demo-web.sh --auto --page,
# which pairs it through its editor) and headless Chromium listens on the receiver page, while
# stress-ng keeps all but one core busy. Prints, per choice, underruns, late packets and the
# end-to-end latency the page shows (median and 99th percentile), and the same run with the
# machine idle as the peer.
#   bench/web/soak.sh [MINUTES_PER_CHOICE]   (default 10)
# env: ZUZI_WINDOWS_BUILD (default build/windows), ZUZI_STRESS_NG (default stress-ng),
#      ZUZI_SOAK_LOADS (default "idle stressed": which of the two runs to make),
#      ZUZI_SOAK_CHOICES (default "low normal safe": which choices each run plays)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/tools.sh
. scripts/netns.sh
minutes=${1:-10}
case "$minutes" in ''|*[!0-9.]*) echo "usage: bench/web/soak.sh [MINUTES_PER_CHOICE]" >&2; exit 2 ;; esac
# The ports are fixed: the whole run has a network namespace of its own.
if [ -z "${ZUZI_IN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  exec unshare -n env ZUZI_IN_NETNS=1 "$0" "$@"
fi
[ -n "${ZUZI_IN_NETNS:-}" ] && ip link set lo up
build=${ZUZI_WINDOWS_BUILD:-build/windows}
stress=${ZUZI_STRESS_NG:-stress-ng}
out_dir=$(mktemp -d "${TMPDIR:-/tmp}/zuzi-soak.XXXXXX")
demo_pid="" stress_pid=""
cleanup() {
  [ -z "$stress_pid" ] || kill "$stress_pid" 2>/dev/null || true
  [ -z "$demo_pid" ] || kill "$demo_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$out_dir"
}
trap cleanup EXIT INT TERM

# One listening run: a fresh demo (a code works once), the page at CHOICE for the given time.
listen() {
  local choice=$1 load=$2
  local log=$out_dir/demo-$choice-$load.log
  DEMO_BUILD_DIR=$build DEMO_BUNDLE="$PWD/$build/bundle/Vantri Zuzi.vst3" scripts/demo-web.sh --auto --page >"$log" 2>&1 &
  demo_pid=$!
  local url=""
  for _ in $(seq 120); do
    url=$(sed -n 's/^demo: open \(http[^ ]*\) in .*/\1/p' "$log")
    [ -n "$url" ] && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.5
  done
  if [ -z "$url" ]; then echo "soak: the demo gave no code:" >&2; tail -n 20 "$log" >&2; return 1; fi
  "$ZUZI_NODE" bench/web/soak_page.mjs "$url" "$choice" "$minutes" "$load"
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  demo_pid=""
}

echo "soak: $minutes min per latency choice, Windows plug-in under Wine ($build), headless Chromium"
for load in ${ZUZI_SOAK_LOADS:-idle stressed}; do
  case $load in idle|stressed) ;; *) echo "soak: ZUZI_SOAK_LOADS takes idle and stressed, not $load" >&2; exit 2 ;; esac
  if [ "$load" = stressed ]; then
    cores=$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))
    "$stress" --cpu "$cores" --quiet &
    stress_pid=$!
    echo "soak: stress-ng on $cores of $(nproc) cores"
  fi
  for choice in ${ZUZI_SOAK_CHOICES:-low normal safe}; do
    case $choice in low|normal|safe) ;; *) echo "soak: ZUZI_SOAK_CHOICES takes low, normal and safe, not $choice" >&2; exit 2 ;; esac
    listen "$choice" "$load"
  done
  if [ -n "$stress_pid" ]; then kill "$stress_pid" 2>/dev/null || true; wait "$stress_pid" 2>/dev/null || true; stress_pid=""; fi
done
