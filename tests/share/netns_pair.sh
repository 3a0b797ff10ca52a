# Sourced by scripts/test-share.sh and bench/share/share_bench.sh: two network namespaces, the
# sharing server's (10.77.0.1) and the browsers' (10.77.0.2), joined by a veth pair, since the media
# server gathers no ICE candidate on loopback. Nothing else is reachable from either. Sets $srv,
# $cli and $state (a fresh state folder) and removes all of it, and whatever still runs in the
# namespaces, on exit (and those that a later script adds to $netns_all and $netns_dirs). Needs root.
srv=zuzi-share-$$-srv cli=zuzi-share-$$-cli
state=$(mktemp -d)
netns_all="$srv $cli" netns_dirs=$state
netns_pair_cleanup() {
  local ns pids
  for ns in $netns_all; do
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
  done
  sleep 0.2
  for ns in $netns_all; do
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf $netns_dirs
}
trap netns_pair_cleanup EXIT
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
