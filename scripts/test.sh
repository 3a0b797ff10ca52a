#!/usr/bin/env bash
# Builds both targets and runs every test: the style gates (clang-format, shellcheck, the layering
# check), native ctest, the Windows tests under Wine, the sanitizer builds, the bounded fuzz runs
# and every scripts/test-*.sh (the editor's window, the release, the page in headless Chromium,
# end to end). The whole run is in a private network namespace where one can be made, so its
# fixed ports never meet another run's.
#
# With 6 cores or more, and a network namespace for each suite, the builds run side by side and
# each suite starts, in a namespace of its own, as soon as the builds it needs are done. On fewer
# cores everything goes one by one: the page's real-time cases starve when suites share 2 cores. A side-by-side job's output goes to build/test-logs/NAME.log and a failing
# one's is printed. ZUZI_PARALLEL=0 runs everything one by one. A table of the stages' times ends
# every run, a failed one too.
#
# Usage: scripts/test.sh [--fast]   (--fast: the Linux build and its suites only, for the inner loop)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/tools.sh
. scripts/netns.sh
fast=0
[ "${1:-}" = --fast ] && fast=1
# There is no network inside the namespace: the Node packages come first.
if [ $fast = 0 ] && { [ ! -d node_modules/ws ] || [ ! -d node_modules/playwright-core ]; }; then
  npm ci --no-audit --no-fund
fi
in_private_netns "$0" "$@"
cores=$(nproc)
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

# A suite of its own may bind the product's ports only if it has a namespace of its own.
nested_netns=0
[ -n "${ZUZI_IN_NETNS:-}" ] && can_run_apart && nested_netns=1
case ${ZUZI_PARALLEL:-} in '' | 0) ;; *) echo "test: ZUZI_PARALLEL=0 or unset, not '$ZUZI_PARALLEL'" >&2; exit 2 ;; esac
many_cores=0
[ "$cores" -ge 6 ] && many_cores=1
side_suites=$nested_netns
[ "${ZUZI_PARALLEL:-}" = 0 ] && side_suites=0
[ $many_cores = 1 ] || side_suites=0
side_builds=$side_suites
parallel=0  # whether the current stage's jobs run side by side

# --- the table of stage times -----------------------------------------------------------------
rows=()
stage_name=
stage() {
  stage_done
  stage_name=$1 stage_start=$SECONDS
  printf '\n=== %s ===\n' "$1"
}
stage_done() {
  [ -z "$stage_name" ] || rows+=("$(printf '%-34s %5d s  %s' "$stage_name" $((SECONDS - stage_start)) "${1:-ok}")")
  stage_name=
}
row() { rows+=("$(printf '  %-32s %5d s  %s' "$1" "$2" "$3")"); }  # row NAME SECONDS RESULT: one job of a stage
report() {
  local rc=$?
  stage_done "$([ $rc = 0 ] && echo ok || echo FAILED)"
  printf '\n=== stage times (%d cores; builds and suites %s) ===\n' "$cores" \
    "$([ $side_builds = 1 ] && echo "side by side" || echo "one by one")"
  printf '%s\n' "${rows[@]}"
  printf '%-34s %5d s  %s\n' total "$SECONDS" "$([ $rc = 0 ] && echo "all stages passed" || echo FAILED)"
}
trap report EXIT

# --- jobs: the builds and suites of one stage -------------------------------------------------
# job NAME AFTER COMMAND...: with parallel on, queues COMMAND to start in the background, in a
# network namespace of its own, once the jobs named in AFTER (a comma-separated list) have
# passed; its output goes to $logs/NAME.log. Otherwise it runs here and now, its output shown and
# logged, and the run stops at its failure. jobs_wait runs the queue, says how each job ended,
# prints a failed one's log, skips what waited on a failed one, and fails when any failed.
queued=()      # NAME of each queued job
queued_after=()
queued_cmd=()
running=()     # NAME=PID
declare -A ended=()  # NAME -> ok | FAILED | skipped
job() {
  local name=$1 after=$2; shift 2
  case $name in *,*) echo "test: a job's name has no comma: '$name'" >&2; exit 2 ;; esac
  if [ "$parallel" = 1 ]; then
    local cmd
    printf -v cmd '%q ' "$@"
    queued+=("$name") queued_after+=("$after") queued_cmd+=("$cmd")
  else
    local start=$SECONDS rc=0
    echo "--- $name"
    "$@" 2>&1 | tee "$logs/$name.log" || rc=${PIPESTATUS[0]}
    row "$name" $((SECONDS - start)) "$([ "$rc" = 0 ] && echo ok || echo FAILED)"
    [ "$rc" = 0 ] || { echo "--- $name FAILED (exit $rc; log: $logs/$name.log)"; exit 1; }
    ended[$name]=ok
  fi
}
job_start() {  # job_start NAME COMMAND
  local name=$1 cmd=$2
  ( start=$SECONDS
    rc=0
    eval "run_apart $cmd" >"$logs/$name.log" 2>&1 </dev/null || rc=$?
    echo "$rc $((SECONDS - start))" >"$logs/$name.status.new"
    mv "$logs/$name.status.new" "$logs/$name.status" ) &
  running+=("$name=$!")
}
job_end() {  # job_end NAME PID: reports a job that has ended
  local name=$1 pid=$2 rc=255 secs=0
  # A job that left no status was killed.
  [ ! -f "$logs/$name.status" ] || read -r rc secs <"$logs/$name.status"
  wait "$pid" || true
  if [ "$rc" = 0 ]; then
    printf -- '--- %-30s ok in %d s\n' "$name" "$secs"
    row "$name" "$secs" ok
    ended[$name]=ok
  else
    printf -- '--- %-30s FAILED (exit %s) in %d s; its log (%s):\n' "$name" "$rc" "$secs" "$logs/$name.log"
    sed 's/^/  | /' "$logs/$name.log"
    row "$name" "$secs" FAILED
    ended[$name]=FAILED
  fi
}
jobs_wait() {
  local i name dep deps ready entry pid still
  # Polled through status files: `wait -n` can miss a job that ended before it was called.
  while [ ${#queued[@]} -gt 0 ] || [ ${#running[@]} -gt 0 ]; do
    still=()
    for entry in "${running[@]}"; do
      name=${entry%=*} pid=${entry##*=}
      if [ -f "$logs/$name.status" ] || ! kill -0 "$pid" 2>/dev/null; then
        job_end "$name" "$pid"
      else
        still+=("$entry")
      fi
    done
    running=(${still[@]+"${still[@]}"})
    for i in "${!queued[@]}"; do
      name=${queued[$i]} ready=1
      IFS=, read -r -a deps <<<"${queued_after[$i]}"
      for dep in ${deps[@]+"${deps[@]}"}; do
        case ${ended[$dep]:-} in
          ok) ;;
          '') ready=0 ;;
          *) ready=skip ;;
        esac
      done
      [ "$ready" != 0 ] || continue
      if [ "$ready" = skip ]; then
        echo "--- $name skipped: a job it needs failed"
        row "$name" 0 skipped
        ended[$name]=skipped
      else
        job_start "$name" "${queued_cmd[$i]}"
      fi
      unset "queued[$i]" "queued_after[$i]" "queued_cmd[$i]"
    done
    if [ ${#running[@]} -eq 0 ] && [ ${#queued[@]} -gt 0 ]; then
      echo "test: jobs wait on jobs that never run: ${queued[*]}" >&2
      return 1
    fi
    if [ ${#running[@]} -gt 0 ] || [ ${#queued[@]} -gt 0 ]; then sleep 1; fi
  done
  for name in "${!ended[@]}"; do [ "${ended[$name]}" = ok ] || return 1; done
}

# build PRESET JOBS: configures and builds one preset.
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$2"
}
# Each side-by-side job gets a share of the cores; a share a little over the even one keeps the
# cores busy while another job configures or links.
share() { local n=$1; if [ "$parallel" = 1 ]; then echo $(( (cores * 3 / 2 + n - 1) / n )); else echo "$cores"; fi; }

if [ $fast = 1 ]; then
  stage "Linux build and tests"
  build linux "$cores"
  ctest --preset linux -j "$cores"
  exit 0
fi

# --- style gates ------------------------------------------------------------------------------
stage "Format (clang-format)"
mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if ! out=$("$ZUZI_CLANG_FORMAT" --dry-run -Werror "${sources[@]}" 2>&1); then
  echo "format: these files differ from .clang-format (run $ZUZI_CLANG_FORMAT -i on them):"
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/  \1/p' <<<"$out" | sort -u
  head -n 40 <<<"$out"
  exit 1
fi
echo "${#sources[@]} files as .clang-format has them"

stage "Shell scripts (shellcheck)"
mapfile -t shell_scripts < <(git ls-files scripts .ci | while read -r f; do
  case $f in *.sh) echo "$f" ;; *) head -n 1 "$f" | grep -qE '^#!.*\b(ba)?sh\b' && echo "$f" ;; esac
done)
printf '%s\0' "${shell_scripts[@]}" | xargs -0 -n 4 -P "$cores" "$ZUZI_SHELLCHECK" -x -P SCRIPTDIR
echo "${#shell_scripts[@]} scripts without a finding"

stage "Layering"
"$ZUZI_PYTHON" scripts/check_layers.py
scripts/pytest.sh -q tests/layers

# --- builds and suites ------------------------------------------------------------------------
# With many cores, one stage: each suite starts as soon as the builds it needs are done. The
# release and its second build (scripts/test-release.sh --build, --second) are made beside the
# others, the second after the first.
presets=(linux windows linux-tsan linux-asan linux-fuzz)
if [ $side_builds = 1 ]; then
  stage "Builds and suites"
  parallel=1
else
  stage "Builds"
fi
jobs_each=$(share $((${#presets[@]} + 1)))
for preset in "${presets[@]}"; do
  job "build $preset" "" bash -c "$(declare -f build); build \"\$@\"" _ "$preset" "$jobs_each"
done
job "build release" "" env ZUZI_JOBS="$jobs_each" scripts/test-release.sh --build
job "build release again" "build release" env ZUZI_JOBS="$jobs_each" scripts/test-release.sh --second

[ $side_builds = 1 ] || stage "Suites"
ctest_each=$(share 4)
job "ctest linux" "build linux" ctest --preset linux -j "$ctest_each"
# shellcheck disable=SC2016  # expanded by the inner shell, which gets the share as $1
job "ctest windows (Wine)" "build windows" bash -c 'rc=0; ctest --preset windows -j "$1" || rc=$?
  WINEPREFIX="$PWD/build/windows/wineprefix" "$ZUZI_WINESERVER" -w || true; exit $rc' _ "$ctest_each"
job "ctest linux-tsan (threaded)" "build linux-tsan" env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --preset linux-tsan -j "$ctest_each" -L threaded
job "ctest linux-asan" "build linux-asan" env ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --preset linux-asan -j "$ctest_each"
if [ -x scripts/fuzz.sh ]; then
  job "fuzz (${FUZZ_SECONDS:-30} s a target)" "build linux-fuzz" scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
# The scripts look for the builds and skip what has none, so they wait for both targets'.
for extra in scripts/test-*.sh; do
  [ -x "$extra" ] || continue
  if [ "$extra" = scripts/test-release.sh ]; then  # its builds were made above
    job "$(basename "$extra")" "build linux,build windows,build release" "$extra" --check
    job "test-release.sh --compare" "build release again" "$extra" --compare
  else
    job "$(basename "$extra")" "build linux,build windows" "$extra"
  fi
done
jobs_wait
stage_done
echo
echo "all test stages passed"
