#!/usr/bin/env bash
# Benchmark of a cascade, not a test: what forwards to edge servers cost the origin. A publisher
# of two tones on the origin, then 0, 1, 10 and 50 forwards of it into rooms of one edge server;
# per count the origin's media server CPU and the bytes the edge receives. In three network
# namespaces of its own (as scripts/test-share.sh).
#   bench/share/cascade_bench.sh [FORWARD_COUNTS...]   (default 0 1 10 50)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/tools.sh
[ "$(id -u)" = 0 ] || { echo "cascade_bench: needs root (network namespaces)" >&2; exit 1; }
command -v "${ZUZI_JANUS:-janus}" >/dev/null || { echo "cascade_bench: no janus (scripts/setup.sh)" >&2; exit 1; }
. tests/share/netns_pair.sh
. tests/share/netns_edge.sh
ip netns exec "$cli" env ZUZI_IN_NETNS=1 ZUZI_SHARE_SERVER_NETNS="$srv" ZUZI_SHARE_STATE="$state" \
  ZUZI_SHARE_EDGE_NETNS="$edge" ZUZI_SHARE_EDGE_STATE="$edge_state" \
  "$ZUZI_NODE" bench/share/cascade_bench.mjs "${@:-0 1 10 50}"
