# shellcheck shell=bash
# Sourced by the editor's GUI scripts (after cd to the repository root): a private Xvfb and a
# Wine prefix that is only ever started with that display (a headless wineserver breaks GUI
# programs), both cleaned up on exit. Usage: gui_session BUILD_DIR [NAME] (the prefix is
# BUILD_DIR/NAME-wineprefix, NAME gui by default; runs side by side need prefixes apart)
. scripts/tools.sh
. scripts/netns.sh
. scripts/wine.sh

# Fails with a hint when a file the script needs has not been built. Usage: require_built NAME FILE...
require_built() {
  local name=$1; shift
  for f in "$@"; do
    if [ ! -e "$f" ]; then
      echo "$name: $f is missing (build it first: cmake --preset linux or windows, then cmake --build)" >&2
      exit 1
    fi
  done
}

# Starts an Xvfb on a display it picks itself (so parallel runs never share one) and exports
# DISPLAY; its process id is in xvfb_pid. It listens only on the abstract socket, which belongs
# to the network namespace, and takes no lock file: the socket files and locks in /tmp are shared
# by every namespace, so a run in another one would otherwise pick the same number, unlink this
# server's socket file and, on exit, its lock, and clients here would hang connecting.
xvfb_start() {
  local number log
  number=$(mktemp)
  log=$(mktemp)
  "$ZUZI_XVFB" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix -nolock 3>"$number" >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do [ -s "$number" ] && break; kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
  if [ ! -s "$number" ]; then
    rm -f "$number"
    echo "Xvfb ($ZUZI_XVFB) did not start:" >&2
    tail -5 "$log" >&2
    rm -f "$log"
    return 1
  fi
  DISPLAY=":$(tr -d '[:space:]' < "$number")"
  export DISPLAY
  rm -f "$number" "$log"
}

xvfb_end() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}

gui_session() {
  trap gui_session_end EXIT
  xvfb_start
  wine_prefix "$PWD/$1/${2:-gui}-wineprefix"
}

gui_session_end() {
  wine_end
  xvfb_end
}
