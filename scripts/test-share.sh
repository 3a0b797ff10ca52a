#!/usr/bin/env bash
# The sharing stage: the media server with our configuration, the Share panel and the listener
# page in headless Chromium, the fake plug-in as the source. Everything runs in two network
# namespaces this script makes (the server's and the browsers', joined by a veth pair on
# 10.77.0.0/24, since the media server gathers no ICE candidate on loopback) and removes on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tools.sh
. scripts/netns.sh
[ -d node_modules/ws ] && [ -d node_modules/playwright-core ] && [ -d node_modules/qrcode ] || npm ci --no-audit --no-fund

echo "--- unit tests: the listener link, the Opus SDP edits"
"$ZUZI_NODE" --test tests/share/link.test.js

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

srv=zuzi-share-$$-srv cli=zuzi-share-$$-cli
cleanup() {
  for ns in "$srv" "$cli"; do
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -n "$pids" ] && kill $pids 2>/dev/null || true
  done
  sleep 0.2
  for ns in "$srv" "$cli"; do
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$state"
}
state=$(mktemp -d)
trap cleanup EXIT
ip netns add "$srv"
ip netns add "$cli"
ip link add "zs$$a" type veth peer name "zs$$b"
ip link set "zs$$a" netns "$srv"
ip link set "zs$$b" netns "$cli"
ip -n "$srv" addr add 10.77.0.1/24 dev "zs$$a"
ip -n "$cli" addr add 10.77.0.2/24 dev "zs$$b"
for ns in "$srv" "$cli"; do ip -n "$ns" link set lo up; done
ip -n "$srv" link set "zs$$a" up
ip -n "$cli" link set "zs$$b" up

echo "--- sharing through the media server, in namespaces $srv and $cli"
ip netns exec "$cli" env ZUZI_IN_NETNS=1 ZUZI_SHARE_SERVER_NETNS="$srv" ZUZI_SHARE_STATE="$state" \
  ZUZI_SHARE_CLIENT_IF="zs$$b" "$ZUZI_NODE" --test --test-timeout=180000 tests/share/share.test.js
