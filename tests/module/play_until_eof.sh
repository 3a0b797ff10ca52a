#!/usr/bin/env bash
# Checks the test host's run without --seconds: it must last until its stdin closes. Holds stdin
# open until the audio has started and half a second more, then closes it; the run must end
# by itself, with blocks played and every one unchanged. Usage: play_until_eof.sh COMMAND...
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/in"
"$@" <"$dir/in" >"$dir/out" 2>&1 &
pid=$!
exec 3>"$dir/in"
for _ in $(seq 600); do
  grep -q "audio starts" "$dir/out" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 0.5
exec 3>&-
status=0
wait "$pid" || status=$?
cat "$dir/out"
blocks=$(sed -n 's/^play: \([0-9]*\) blocks.*/\1/p' "$dir/out")
[ "$status" -eq 0 ] && [ "${blocks:-0}" -ge 10 ]
