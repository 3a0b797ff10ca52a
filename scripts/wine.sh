# shellcheck shell=bash
# Sourced after scripts/tools.sh: Wine 8 with a prefix of the caller's.

# Exports the Wine variables for the prefix DIR and makes the prefix the first time, once even
# when several programs start at the same moment (ctest runs them in parallel).
# Usage: wine_prefix DIR
wine_prefix() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
  [ -f "$WINEPREFIX/.zuzi-ready" ] && return 0
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.zuzi-ready" ]; then
      "$ZUZI_WINE" wineboot --init >/dev/null 2>&1 || true
      "$ZUZI_WINESERVER" -w || true
      touch "$WINEPREFIX/.zuzi-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Ends every program of the current prefix and waits for its wineserver to go; with no prefix
# chosen yet it does nothing (rather than end the user's own default prefix).
wine_end() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  "$ZUZI_WINESERVER" -k 2>/dev/null || true
  "$ZUZI_WINESERVER" -w 2>/dev/null || true
}
