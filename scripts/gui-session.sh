# Sourced by the editor's GUI scripts: a private Xvfb on a free display and a Wine prefix that
# is only ever started with that display (a headless wineserver breaks GUI programs), both
# cleaned up on exit. Usage: gui_session BUILD_DIR

# Re-runs the calling script in a private network namespace where it can, so port 39741 is never
# shared with other tests. Usage: in_private_netns "$0" "$@"
in_private_netns() {
  if [ -z "${ZUZI_IN_NETNS:-}" ] && unshare -n true 2>/dev/null; then
    exec unshare -n env ZUZI_IN_NETNS=1 "$@"
  fi
  if [ -n "${ZUZI_IN_NETNS:-}" ]; then ip link set lo up; fi
}

# Fails with a hint when a file the script needs has not been built. Usage: require_built NAME FILE...
require_built() {
  local name=$1; shift
  for f in "$@"; do
    if [ ! -e "$f" ]; then
      echo "$name: $f is missing (build the windows preset first)" >&2
      exit 1
    fi
  done
}
gui_session() {
  local display=77
  while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  gui_xvfb=$!
  export DISPLAY=":$display"
  export WINEPREFIX="$PWD/$1/gui-wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap gui_session_end EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  if [ ! -f "$WINEPREFIX/.zuzi-ready" ]; then
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w || true
    touch "$WINEPREFIX/.zuzi-ready"
  fi
}

gui_session_end() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  kill "$gui_xvfb" 2>/dev/null || true
  wait "$gui_xvfb" 2>/dev/null || true
}
