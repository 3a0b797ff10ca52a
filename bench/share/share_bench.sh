#!/usr/bin/env bash
# Benchmark of sharing, not a test: the latency from the fake plug-in to a listener's player
# (median and 99th percentile over tone bursts) and the media server's CPU with 1, 10 and 50
# listener pages, in two network namespaces of its own (as scripts/test-share.sh).
#   bench/share/share_bench.sh [LISTENER_COUNTS...]   (default 1 10 50)
# env: ZUZI_SHARE_LATENCY, the receiver page's latency choice (low, normal, safe; default normal);
#      ZUZI_SHARE_EDGE=1, listeners on an edge server fed by the origin (as tests/share/cascade.test.js)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/tools.sh
[ "$(id -u)" = 0 ] || { echo "share_bench: needs root (network namespaces)" >&2; exit 1; }
command -v "${ZUZI_JANUS:-janus}" >/dev/null || { echo "share_bench: no janus (scripts/setup.sh)" >&2; exit 1; }
. tests/share/netns_pair.sh
edge_env=()
if [ "${ZUZI_SHARE_EDGE:-}" = 1 ]; then
  . tests/share/netns_edge.sh
  edge_env=(ZUZI_SHARE_EDGE_NETNS="$edge" ZUZI_SHARE_EDGE_STATE="$edge_state")
fi
ip netns exec "$cli" env ZUZI_IN_NETNS=1 ZUZI_SHARE_SERVER_NETNS="$srv" ZUZI_SHARE_STATE="$state" "${edge_env[@]}" \
  "$ZUZI_NODE" bench/share/share_bench.mjs "${@:-1 10 50}"
