#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each (every fuzz_* program the build makes) for a bounded
# time, SECONDS (default 30) each: side by side, as many at once as there are cores, each with its
# corpus in build/linux-fuzz/corpus/NAME and its output in build/linux-fuzz/logs/NAME.log.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
cores=$(nproc)
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$cores"
mapfile -t fuzzers < <(find build/linux-fuzz/fuzz -type f -name 'fuzz_*' -perm -u+x | sort)
[ ${#fuzzers[@]} -gt 0 ] || { echo "fuzz: no fuzz targets built" >&2; exit 1; }
logs=build/linux-fuzz/logs
mkdir -p "$logs"

fuzz_one() {  # fuzz_one PROGRAM: its exit status
  local name corpus seeds
  name=$(basename "$1")
  corpus=build/linux-fuzz/corpus/$name
  seeds=fuzz/seeds/$name
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  "$1" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 "${dirs[@]}" \
    >"$logs/$name.log" 2>&1
}

echo "fuzzing ${#fuzzers[@]} targets for ${seconds}s each, up to $cores at once"
failed=0
for ((first = 0; first < ${#fuzzers[@]}; first += cores)); do
  batch=("${fuzzers[@]:first:cores}")
  pids=()
  for fuzzer in "${batch[@]}"; do
    fuzz_one "$fuzzer" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    name=$(basename "${batch[$i]}")
    rc=0
    wait "${pids[$i]}" || rc=$?
    if [ $rc = 0 ]; then
      echo "--- $name: $(grep -m1 '^Done ' "$logs/$name.log" || echo finished)"
      grep '^stat::' "$logs/$name.log" | tr -s '\n ' '  ' | sed 's/ $/\n/'
    else
      echo "--- $name FAILED (exit $rc):"
      tail -n 60 "$logs/$name.log"
      failed=1
    fi
  done
done
[ $failed = 0 ]
