#!/usr/bin/env bash
# Runs a sharing server in the foreground: the WebRTC media server (Debian's janus) with our
# configuration, and beside it the listener page over HTTP, so that a listener link works with
# nothing else on the machine. Ctrl-C (or SIGTERM) stops both.
#
#   scripts/share-server.sh [--listen ADDR] [--ws-port N] [--page-port N] [--rtp-ports LO-HI]
#                           [--nat-ip PUBLIC_IP] [--stun HOST:PORT]
#
# State (the sharing key, the generated configuration) lives in $ZUZI_SHARE_STATE, by default
# ~/.local/state/vantri-zuzi/share. The sharing key is made on the first start and printed once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

listen=127.0.0.1 ws_port=8188 page_port=8189 rtp_ports=20000-20999 nat_ip='' stun=''
usage() { sed -n '2,10s/^# \{0,1\}//p' "$0"; }
while [ $# -gt 0 ]; do
  case "$1" in
    --listen) listen=${2:?--listen needs an address}; shift 2 ;;
    --ws-port) ws_port=${2:?}; shift 2 ;;
    --page-port) page_port=${2:?}; shift 2 ;;
    --rtp-ports) rtp_ports=${2:?}; shift 2 ;;
    --nat-ip) nat_ip=${2:?}; shift 2 ;;
    --stun) stun=${2:?}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "share-server: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
for n in "$ws_port" "$page_port"; do
  if ! [[ $n =~ ^[0-9]+$ ]] || [ "$n" -lt 1 ] || [ "$n" -gt 65535 ]; then
    echo "share-server: bad port '$n'" >&2
    exit 2
  fi
done
[[ $rtp_ports =~ ^[0-9]+-[0-9]+$ ]] || { echo "share-server: --rtp-ports wants LO-HI, got '$rtp_ports'" >&2; exit 2; }
[[ $listen =~ ^[0-9A-Fa-f.:]+$ ]] || { echo "share-server: --listen wants an IP address, got '$listen'" >&2; exit 2; }

janus=${ZUZI_JANUS:-janus}
node=${ZUZI_NODE:-node}
command -v "$janus" >/dev/null || { echo "share-server: '$janus' not found; install Debian's janus (scripts/setup.sh)" >&2; exit 1; }
lib_dir=${ZUZI_JANUS_LIB:-}
if [ -z "$lib_dir" ]; then
  for d in /usr/lib/"$(uname -m)"-linux-gnu/janus /usr/lib/janus /usr/local/lib/janus /opt/janus/lib/janus; do
    [ -f "$d/plugins/libjanus_videoroom.so" ] && { lib_dir=$d; break; }
  done
fi
if [ -z "$lib_dir" ] || [ ! -f "$lib_dir/plugins/libjanus_videoroom.so" ] || [ ! -f "$lib_dir/transports/libjanus_websockets.so" ]; then
  echo "share-server: no VideoRoom plugin and WebSocket transport found (set ZUZI_JANUS_LIB)" >&2
  exit 1
fi

state=${ZUZI_SHARE_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/vantri-zuzi/share}
mkdir -p "$state"
chmod 700 "$state"
umask 077

# 32 random bytes from the kernel, in URL-safe base64 without padding.
random_token() { head -c "$1" /dev/urandom | base64 -w0 | tr '+/' '-_' | tr -d '='; }

key_file=$state/sharing-key
if [ ! -s "$key_file" ]; then
  random_token 32 > "$key_file.new"
  mv "$key_file.new" "$key_file"
  echo "share-server: a new sharing key was made; it is shown only this once (kept in $key_file):"
  echo
  echo "    $(cat "$key_file")"
  echo
  echo "Type it into the Share panel of a receiver page elsewhere (a page on this computer can pair with"
  echo "the code below instead). Whoever holds it can open rooms on this server."
fi
chmod 600 "$key_file"
key=$(cat "$key_file")
[[ $key =~ ^[A-Za-z0-9_-]{16,}$ ]] || { echo "share-server: $key_file is damaged; delete it to make a new key" >&2; exit 1; }

# Every .so of a folder but the wanted one, as a comma-separated disable list.
others() {
  local dir=$1 keep=${2:-} f names=()
  for f in "$dir"/*.so; do
    [ -e "$f" ] || continue
    [ "$(basename "$f")" = "$keep" ] || names+=("$(basename "$f")")
  done
  (IFS=,; echo "${names[*]}")
}

conf=$state/conf
rm -rf "$conf"
mkdir -p "$conf"
nat_extra='' interface=''
# The address Janus puts in its SDP: the listen address unless that is "any".
case "$listen" in 0.0.0.0|::) ;; *) interface=$'\tinterface = "'"$listen"$'"\n' ;; esac
[ -n "$nat_ip" ] && nat_extra+=$'\tnat_1_1_mapping = "'"$nat_ip"$'"\n'
if [ -n "$stun" ]; then
  nat_extra+=$'\tstun_server = "'"${stun%:*}"$'"\n\tstun_port = '"${stun##*:}"$'\n'
fi
fill() {
  local out=$1 in=$2 text
  text=$(cat "$in")
  text=${text//@CONF_DIR@/$conf}
  text=${text//@LIB_DIR@/$lib_dir}
  text=${text//@DEBUG_LEVEL@/${ZUZI_JANUS_DEBUG:-4}}
  text=${text//@ADMIN_SECRET@/$(random_token 24)}
  text=${text//@RTP_PORTS@/$rtp_ports}
  text=${text//@NAT_EXTRA@/$nat_extra}
  text=${text//@INTERFACE@/$interface}
  text=${text//@DISABLE_PLUGINS@/$(others "$lib_dir/plugins" libjanus_videoroom.so)}
  text=${text//@DISABLE_TRANSPORTS@/$(others "$lib_dir/transports" libjanus_websockets.so)}
  text=${text//@DISABLE_LOGGERS@/$(others "$lib_dir/loggers")}
  text=${text//@DISABLE_EVENTS@/$(others "$lib_dir/events")}
  text=${text//@WS_PORT@/$ws_port}
  text=${text//@LISTEN@/$listen}
  text=${text//@SHARING_KEY@/$key}
  printf '%s\n' "$text" > "$out"
}
for f in janus.jcfg janus.transport.websockets.jcfg janus.plugin.videoroom.jcfg; do
  fill "$conf/$f" "$root/packaging/janus/$f.in"
done

# Janus only logs a port it cannot bind and runs on without its transport: ask first.
if ! "$node" "$root/web/listener/serve.js" --probe "$listen" "$ws_port" "$page_port"; then
  exit 1
fi

janus_pid='' page_pid=''
stop() {
  trap - INT TERM
  if [ -n "$page_pid" ]; then kill "$page_pid" 2>/dev/null || true; fi
  if [ -n "$janus_pid" ]; then kill "$janus_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}
trap 'stop; exit 0' INT TERM

"$janus" -F "$conf" -C "$conf/janus.jcfg" &
janus_pid=$!
"$node" "$root/web/listener/serve.js" --listen "$listen" --port "$page_port" --key-file "$key_file" &
page_pid=$!
echo "share-server: media server on ws://$listen:$ws_port/ (RTP ports $rtp_ports), listener page on http://$listen:$page_port/"

# Either child ending ends both; the server's status is the one that ended first.
set +e
wait -n "$janus_pid" "$page_pid"
status=$?
set -e
echo "share-server: a part of the server stopped (status $status); stopping the rest" >&2
stop
exit "$status"
