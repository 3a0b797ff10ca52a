#!/usr/bin/env bash
# Runs a Windows program under Wine 8 with a prefix of its own (WINEPREFIX, or one beside the program's build tree).
# Used as CMake's cross-compiling emulator, so ctest runs the Windows test programs like native ones.
set -euo pipefail
prog=$1; shift
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$prog")" && pwd)
  # Walk up to the build tree (the folder with CMakeCache.txt).
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$(cd "$(dirname "$prog")" && pwd)
  export WINEPREFIX="$dir/wineprefix"
fi
export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# A fresh prefix takes seconds to make; ctest runs programs in parallel, so only one makes it.
if [ ! -f "$WINEPREFIX/.zuzi-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.zuzi-ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w || true
      touch "$WINEPREFIX/.zuzi-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$prog" "$@"
