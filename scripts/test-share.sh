#!/usr/bin/env bash
# The sharing stage: the media server with our configuration, the Share panel and the listener
# page in headless Chromium, the fake plug-in as the source. Everything runs in network namespaces
# this script makes (the server's and the browsers', joined by a veth pair on 10.77.0.0/24, since
# the media server gathers no ICE candidate on loopback; then an edge server's, on 10.77.1.0/24)
# and removes on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tools.sh
. scripts/netns.sh
if [ ! -d node_modules/ws ] || [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/qrcode ]; then npm ci --no-audit --no-fund; fi

echo "--- unit tests: the listener link, the Opus SDP edits, pairing"
"$ZUZI_NODE" --test tests/share/link.test.js tests/share/pairing.test.js

if ! command -v "${ZUZI_JANUS:-janus}" >/dev/null; then
  echo "--- sharing tests skipped: no janus (scripts/setup.sh installs it)"
  exit 0
fi
if [ "$(id -u)" != 0 ] || ! ip netns add "zz-probe-$$" 2>/dev/null; then
  echo "--- sharing tests skipped: network namespaces need root here"
  exit 0
fi
ip netns del "zz-probe-$$"

echo "--- share-server.sh: its key, its configuration, a taken port, Ctrl-C"
run_isolated "$ZUZI_NODE" --test tests/share/server.test.js

. tests/share/netns_pair.sh

echo "--- sharing through the media server, in namespaces $srv and $cli"
ip netns exec "$cli" env ZUZI_IN_NETNS=1 ZUZI_SHARE_SERVER_NETNS="$srv" ZUZI_SHARE_STATE="$state" \
  "$ZUZI_NODE" --test --test-timeout=180000 tests/share/share.test.js

# The real plug-in as the source, once per target that is built: the test host and the receiver
# page meet on the browsers' namespace's loopback, the page reaches the server over the veth.
for target in windows linux; do
  case $target in
    windows) exe=${ZUZI_WINDOWS_BUILD:-build/windows}/tools/test_host/zuzi_test_host.exe ;;
    linux) exe=${ZUZI_LINUX_BUILD:-build/linux}/tools/test_host/zuzi_test_host ;;
  esac
  if [ ! -f "$exe" ]; then echo "--- sharing from the $target plug-in skipped: no $exe"; continue; fi
  echo "--- sharing from the $target plug-in in the test host"
  mkdir -p "$state/$target"
  ip netns exec "$cli" env ZUZI_IN_NETNS=1 ZUZI_SHARE_SERVER_NETNS="$srv" ZUZI_SHARE_STATE="$state/$target" \
    tests/share/with_plugin.sh "$target" timeout 300 "$ZUZI_NODE" --test --test-timeout=240000 tests/share/plugin.test.js
done

. tests/share/netns_edge.sh

echo "--- a cascade: the sharer on the origin, listeners on an edge server, in namespaces $srv, $edge and $cli"
ip netns exec "$cli" env ZUZI_IN_NETNS=1 ZUZI_SHARE_SERVER_NETNS="$srv" ZUZI_SHARE_STATE="$state" \
  ZUZI_SHARE_EDGE_NETNS="$edge" ZUZI_SHARE_EDGE_STATE="$edge_state" \
  "$ZUZI_NODE" --test --test-timeout=120000 tests/share/cascade.test.js
