#!/usr/bin/env bash
# Builds the Linux benchmarks and runs them; each compares against a peer measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"
for bench in $(find build/linux/bench -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_report_aggregates_only=true "$@"
done
