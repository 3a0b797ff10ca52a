# Sourced after tests/share/netns_pair.sh: a third namespace for an edge server (10.77.1.1), joined
# to the browsers' namespace by a veth pair on 10.77.1.0/24. The browsers' namespace routes between
# the two servers, as the internet would, so the origin (10.77.0.1) reaches the edge at its one
# address. Sets $edge and $edge_state (a fresh state folder); netns_pair.sh's clean-up removes them.
edge=zuzi-share-$$-edge
edge_state=$(mktemp -d)
netns_all="$netns_all $edge" netns_dirs="$netns_dirs $edge_state"
ip netns add "$edge"
ip link add "ze$$a" type veth peer name "ze$$b"
ip link set "ze$$a" netns "$edge"
ip link set "ze$$b" netns "$cli"
ip -n "$edge" addr add 10.77.1.1/24 dev "ze$$a"
ip -n "$cli" addr add 10.77.1.2/24 dev "ze$$b"
ip -n "$edge" link set lo up
ip -n "$edge" link set "ze$$a" up
ip -n "$cli" link set "ze$$b" up
ip netns exec "$cli" sysctl -qw net.ipv4.ip_forward=1
ip -n "$srv" route add 10.77.1.0/24 via 10.77.0.2
ip -n "$edge" route add 10.77.0.0/24 via 10.77.1.2
