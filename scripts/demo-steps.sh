# shellcheck shell=bash
# Sourced by the demo scripts: stage headings, long steps with a progress line, and their output
# folded into a log that is shown only when they fail.

stage() { printf '\n== %s\n' "$*"; }

# Waits for process PID, with "TITLE… Ns" redrawn each second on a terminal. Returns its status.
progress() {
  local title=$1 pid=$2 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    [ -t 1 ] && printf '\r  %s… %d s' "$title" $((SECONDS - start))
    sleep 1
  done
  [ -t 1 ] && printf '\r\033[K'
  local s=0
  wait "$pid" || s=$?
  [ $s -eq 0 ] && echo "  $title: done in $((SECONDS - start)) s"
  return $s
}

# Runs a command with its output in LOG; on failure shows the end of the log and exits.
quietly() {
  local title=$1 log=$2; shift 2
  "$@" >"$log" 2>&1 &
  local s=0
  progress "$title" $! || s=$?
  if [ $s -ne 0 ]; then
    echo "demo: $title failed (exit $s); the end of its output ($log):" >&2
    tail -n 40 "$log" | sed 's/^/  | /' >&2
    exit 1
  fi
}

# The test host's own words about why it stopped (its "play:" lines), else the end of its log.
host_cause() {
  if grep -q '^play:' "$1"; then grep '^play:' "$1" | grep -v 'since the epoch' | tail -n 3 | sed 's/^/  /'
  else tail -n 5 "$1" | sed 's/^/  /'; fi
}
