#!/usr/bin/env bash
# Runs the receiver page's and the recorder's tests: unit tests with node --test, then the
# recorder and the page in headless Chromium against a fake plug-in. Those bind 127.0.0.1:39741,
# so they run in a private network namespace where one is available.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tools.sh
. scripts/netns.sh
. scripts/wine.sh
if [ ! -d node_modules/ws ] || [ ! -d node_modules/playwright-core ]; then npm ci --no-audit --no-fund; fi

echo "--- unit tests: packet and code readers, jitter buffer, late-packet judge, loudness, recording, stereo view"
"$ZUZI_NODE" --test tests/page/packet.test.js tests/page/jitter.test.js tests/page/arrival.test.js \
  tests/page/loudness.test.js tests/page/recording.test.js tests/page/stereo.test.js
echo "--- recorder against the fake plug-in"
run_isolated "$ZUZI_NODE" --test tests/recorder/recorder.test.js
echo "--- the page in headless Chromium against the fake plug-in"
run_isolated "$ZUZI_NODE" --test --test-timeout=120000 tests/page/page.test.js
# The page against the real bridge, through its harness, on each target that is built.
linux_build=${ZUZI_LINUX_BUILD:-build/linux}
windows_build=${ZUZI_WINDOWS_BUILD:-build/windows}
if [ -x "$linux_build/tests/support/bridge_harness" ]; then
  echo "--- the page against the bridge, native"
  ZUZI_HARNESS="$linux_build/tests/support/bridge_harness" run_isolated "$ZUZI_NODE" --test tests/page/bridge_page.test.js
else
  echo "--- the page against the native bridge skipped: no build at $linux_build"
fi
if [ -f "$windows_build/tests/support/bridge_harness.exe" ]; then
  echo "--- the page against the bridge, under Wine"
  (
    wine_prefix "$PWD/$windows_build/wineprefix"
    ZUZI_HARNESS="$windows_build/tests/support/bridge_harness.exe" ZUZI_RUNNER="$PWD/scripts/wine-run.sh" \
      run_isolated "$ZUZI_NODE" --test tests/page/bridge_page.test.js
    "$ZUZI_WINESERVER" -w || true
  )
else
  echo "--- the page against the bridge under Wine skipped: no build at $windows_build"
fi

# The demo scripts' help, argument errors, stop at a host failure and clean-up, and the test
# host's choice of rate for a WAV file (the cases needing a build skip without one).
echo "--- the demo scripts and the test host's WAV rate"
ZUZI_LINUX_BUILD="$linux_build" ZUZI_WINDOWS_BUILD="$windows_build" tests/demo/demo_test.sh

# The whole chain through the Windows plug-in, when the Windows build is there (scripts/test.sh
# builds it first).
if [ -f "$windows_build/tools/test_host/zuzi_test_host.exe" ]; then
  echo "--- end to end through the Windows plug-in under Wine"
  scripts/e2e.sh
else
  echo "--- end to end skipped: no Windows build at $windows_build"
fi

# The same chain through the Linux plug-in and its X11 editor, when the Linux build is there.
if [ -x "$linux_build/tools/test_host/zuzi_test_host" ]; then
  echo "--- end to end through the Linux plug-in"
  ZUZI_LINUX_BUILD="$linux_build" scripts/e2e.sh --linux
else
  echo "--- end to end through the Linux plug-in skipped: no Linux build at $linux_build"
fi
