#!/usr/bin/env bash
# The idle Linux editor's CPU cost against a peer that redraws every 16 ms, on a private Xvfb,
# in a private network namespace where it can (the instances may bind port 39741).
# Usage: scripts/bench-editor-linux.sh [SECONDS per span, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZUZI_LINUX_BUILD:-build/linux}
bench=$build/bench/editor/bench_editor_idle_cpu
. scripts/gui-session.sh
require_built bench-editor-linux "$bench"
in_private_netns "$0" "$@"
trap xvfb_end EXIT
xvfb_start
seconds=${1:-10}
# The test host's window ends its run when stdin closes: keep it open for the five spans.
"$bench" "$seconds" < <(sleep $((5 * (seconds + 2) + 5)))
