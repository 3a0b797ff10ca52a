#!/usr/bin/env bash
# Builds both targets and runs every test: native ctest, the Windows tests under Wine, the
# sanitizer builds, the bounded fuzz runs and the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export CTEST_PARALLEL_LEVEL=$jobs

stage() { printf '\n=== %s ===\n' "$*"; }

stage "Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

stage "Windows build and tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -w || true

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
