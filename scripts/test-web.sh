#!/usr/bin/env bash
# Runs the receiver page's and the recorder's tests: unit tests with node --test, then the
# recorder and the page in headless Chromium against a fake plug-in. Those bind 127.0.0.1:39741,
# so they run in a private network namespace where one is available. With 6 cores or more, where
# each part can have a namespace of its own, the parts run side by side, and their output follows,
# part by part.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tools.sh
. scripts/netns.sh
. scripts/wine.sh
if [ ! -d node_modules/ws ] || [ ! -d node_modules/playwright-core ]; then npm ci --no-audit --no-fund; fi

# part TITLE COMMAND...: one part of the run, side by side with the others in a namespace of its
# own where one can be made (its output kept until parts_end prints it), else here and now.
# On fewer than 6 cores the parts go one by one: the real-time cases starve when they share 2.
side=0
[ "$(nproc)" -ge 6 ] && can_run_apart && side=1
parts_dir=$(mktemp -d)
trap 'rm -rf "$parts_dir"' EXIT
part_titles=()
part_pids=()
part() {
  local title=$1; shift
  if [ $side = 0 ]; then
    echo "--- $title"
    run_isolated "$@"
    return
  fi
  local n=${#part_titles[@]}
  run_apart "$@" >"$parts_dir/$n.log" 2>&1 </dev/null &
  part_pids+=($!)
  part_titles+=("$title")
}
parts_end() {
  local i rc failed=0
  for i in "${!part_pids[@]}"; do
    rc=0
    wait "${part_pids[$i]}" || rc=$?
    echo "--- ${part_titles[$i]}$([ $rc = 0 ] || echo " FAILED (exit $rc)")"
    cat "$parts_dir/$i.log"
    [ $rc = 0 ] || failed=1
  done
  return $failed
}

part "unit tests: packet and code readers, jitter buffer, late-packet judge, loudness, recording, stereo view" \
  "$ZUZI_NODE" --test tests/page/packet.test.js tests/page/jitter.test.js tests/page/arrival.test.js tests/page/connection.test.js tests/page/level_text.test.js \
  tests/page/loudness.test.js tests/page/recording.test.js tests/page/stereo.test.js
part "recorder against the fake plug-in" "$ZUZI_NODE" --test tests/recorder/recorder.test.js
part "the page in headless Chromium against the fake plug-in" \
  "$ZUZI_NODE" --test --test-timeout=600000 tests/page/page.test.js
# The page against the real bridge, through its harness, on each target that is built.
linux_build=${ZUZI_LINUX_BUILD:-build/linux}
windows_build=${ZUZI_WINDOWS_BUILD:-build/windows}
if [ -x "$linux_build/tests/support/bridge_harness" ]; then
  part "the page against the bridge, native" \
    env ZUZI_HARNESS="$linux_build/tests/support/bridge_harness" "$ZUZI_NODE" --test tests/page/bridge_page.test.js
else
  echo "--- the page against the native bridge skipped: no build at $linux_build"
fi
if [ -f "$windows_build/tests/support/bridge_harness.exe" ]; then
  # A prefix of its own: Wine's sockets are made by the prefix's wineserver, in the network
  # namespace it was started in, so a prefix shared with ctest's would bind there.
  # shellcheck disable=SC2016  # expanded by the inner shell
  part "the page against the bridge, under Wine" bash -c '. scripts/wine.sh
    wine_prefix "$PWD/$1/web-wineprefix"
    rc=0
    ZUZI_HARNESS="$1/tests/support/bridge_harness.exe" ZUZI_RUNNER="$PWD/scripts/wine-run.sh" \
      "$ZUZI_NODE" --test tests/page/bridge_page.test.js || rc=$?
    "$ZUZI_WINESERVER" -w || true
    exit $rc' _ "$windows_build"
else
  echo "--- the page against the bridge under Wine skipped: no build at $windows_build"
fi

# The demo scripts' help, argument errors, stop at a host failure and clean-up, and the test
# host's choice of rate for a WAV file (the cases needing a build skip without one).
part "the demo scripts and the test host's WAV rate" \
  env ZUZI_LINUX_BUILD="$linux_build" ZUZI_WINDOWS_BUILD="$windows_build" tests/demo/demo_test.sh

# The whole chain through the Windows plug-in, when the Windows build is there (scripts/test.sh
# builds it first).
if [ -f "$windows_build/tools/test_host/zuzi_test_host.exe" ]; then
  part "end to end through the Windows plug-in under Wine" scripts/e2e.sh
else
  echo "--- end to end skipped: no Windows build at $windows_build"
fi

# The same chain through the Linux plug-in and its X11 editor, when the Linux build is there.
if [ -x "$linux_build/tools/test_host/zuzi_test_host" ]; then
  part "end to end through the Linux plug-in" env ZUZI_LINUX_BUILD="$linux_build" scripts/e2e.sh --linux
else
  echo "--- end to end through the Linux plug-in skipped: no Linux build at $linux_build"
fi
parts_end
