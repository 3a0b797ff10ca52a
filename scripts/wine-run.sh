#!/usr/bin/env bash
# Runs a Windows program under Wine 8 with a prefix of its own (WINEPREFIX, or one beside the program's build tree).
# Used as CMake's cross-compiling emulator, so ctest runs the Windows test programs like native ones.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/tools.sh"
. "$here/wine.sh"
prog=$1; shift
prefix=${WINEPREFIX:-}
if [ -z "$prefix" ]; then
  dir=$(cd "$(dirname "$prog")" && pwd)
  # Walk up to the build tree (the folder with CMakeCache.txt).
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$(cd "$(dirname "$prog")" && pwd)
  prefix=$dir/wineprefix
fi
wine_prefix "$prefix"
exec "$ZUZI_WINE" "$prog" "$@"
