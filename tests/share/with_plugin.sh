#!/usr/bin/env bash
# Runs COMMAND with the real plug-in ready for tests/share/plugin_chain.js: a private Xvfb, for
# Windows a Wine prefix only ever started with that display, and the ZUZI_HOST_* variables that
# name the test host, its runner and the bundle. Run inside the browsers' namespace of
# tests/share/netns_pair.sh (the plug-in and the receiver page meet on its loopback).
# Usage: tests/share/with_plugin.sh windows|linux COMMAND...
# env: ZUZI_WINDOWS_BUILD, ZUZI_LINUX_BUILD (build/windows, build/linux), ZUZI_SHARE_BUNDLE (the
# bundle, by default the build's own), ZUZI_SHARE_PREFIX (the prefix's name in the build folder,
# share by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/gui-session.sh
target=$1; shift
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
case "$target" in
  linux)
    build=$(absolute "${ZUZI_LINUX_BUILD:-build/linux}")
    export ZUZI_HOST_EXE=$build/tools/test_host/zuzi_test_host ZUZI_HOST_RUNNER='' ZUZI_E2E_TARGET="the Linux plug-in"
    bundle_dir=${ZUZI_SHARE_BUNDLE:-$build/bundle/Vantri Zuzi.vst3}
    require_built share "$ZUZI_HOST_EXE" "$bundle_dir"
    trap xvfb_end EXIT
    xvfb_start
    export ZUZI_BUNDLE=$bundle_dir ;;
  windows)
    build=$(absolute "${ZUZI_WINDOWS_BUILD:-build/windows}")
    export ZUZI_HOST_EXE=$build/tools/test_host/zuzi_test_host.exe ZUZI_HOST_RUNNER=$ZUZI_WINE
    export ZUZI_E2E_TARGET="the Windows plug-in under Wine"
    bundle_dir=${ZUZI_SHARE_BUNDLE:-$build/bundle/Vantri Zuzi.vst3}
    require_built share "$ZUZI_HOST_EXE" "$bundle_dir"
    trap gui_session_end EXIT
    xvfb_start
    wine_prefix "$build/${ZUZI_SHARE_PREFIX:-share}-wineprefix"
    ZUZI_BUNDLE=$("$ZUZI_WINE" winepath -w "$bundle_dir" 2>/dev/null)
    export ZUZI_BUNDLE ;;
  *) echo "with_plugin.sh: windows or linux, not '$target'" >&2; exit 2 ;;
esac
export ZUZI_SHOTS=${ZUZI_SHOTS:-$build/share-shots}
"$@"
