#!/usr/bin/env bash
# Builds both targets and runs every test: the layering checks, native ctest, the Windows tests
# under Wine, the sanitizer builds, the bounded fuzz runs and every scripts/test-*.sh (the
# editor's window, the page in headless Chromium, end to end). The whole run is in a private
# network namespace where one can be made, so its fixed ports never meet another run's.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tools.sh
. scripts/netns.sh
# There is no network inside the namespace: the Node packages come first.
[ -d node_modules/ws ] && [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund
in_private_netns "$0" "$@"
jobs=$(nproc)
export CTEST_PARALLEL_LEVEL=$jobs

stage() { printf '\n=== %s ===\n' "$*"; }

stage "Layering"
"$ZUZI_PYTHON" scripts/check_layers.py
scripts/pytest.sh -q tests/layers

stage "Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

stage "Windows build and tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
WINEPREFIX="$PWD/build/windows/wineprefix" "$ZUZI_WINESERVER" -w || true

stage "ThreadSanitizer (threaded suites)"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset linux-tsan -j "$jobs" -L threaded

stage "AddressSanitizer and UBSan"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$jobs"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" ctest --preset linux-asan -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  stage "Fuzzing (bounded)"
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi

for extra in scripts/test-*.sh; do
  [ -x "$extra" ] || continue
  stage "$(basename "$extra")"
  "$extra"
done
echo
echo "all test stages passed"
