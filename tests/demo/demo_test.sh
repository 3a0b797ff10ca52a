#!/usr/bin/env bash
# The demo scripts' answers to help and bad arguments, their stop at the test host's first
# failure with its cause, the folder a relative --wav is read from, their temporary files, and the
# test host's choice of rate for a WAV file.
# env: ZUZI_LINUX_BUILD, ZUZI_WINDOWS_BUILD (cases needing a build are skipped without one)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
linux_build=${ZUZI_LINUX_BUILD:-build/linux}
windows_build=${ZUZI_WINDOWS_BUILD:-build/windows}
. scripts/tools.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# expect NAME STATUS PATTERN COMMAND...: the command exits with STATUS and its output (stdout
# and stderr) matches PATTERN and never says "unbound variable". The timeout only gives up on a
# command that hangs (it then exits 124); how quickly it answers is not judged.
expect() {
  local name=$1 want=$2 pattern=$3; shift 3
  local out status=0 start=$SECONDS
  out=$(cd "$work" && timeout 60 "$@" 2>&1) || status=$?
  if [ "$status" != "$want" ]; then fail "$name: exit $status, wanted $want: $out"; return; fi
  if ! grep -qE -- "$pattern" <<<"$out"; then fail "$name: no /$pattern/ in: $out"; return; fi
  if grep -q 'unbound variable' <<<"$out"; then fail "$name: $out"; return; fi
  pass "$name ($((SECONDS - start)) s)"
}

# Help and argument errors: in the script's own words, nothing built.
expect "demo.sh --help" 0 '^usage: scripts/demo.sh ' "$root/scripts/demo.sh" --help
expect "demo-web.sh --help" 0 '^usage: scripts/demo-web.sh ' "$root/scripts/demo-web.sh" --help
expect "demo.sh --wav without a file" 2 'demo.sh: --wav needs a FILE' "$root/scripts/demo.sh" --wav
expect "demo-web.sh --wav without a file" 2 'demo-web.sh: --wav needs a FILE' "$root/scripts/demo-web.sh" --wav
expect "demo-web.sh --wav of a missing file" 2 'demo-web.sh: --wav nothere.wav: no such file' "$root/scripts/demo-web.sh" --wav nothere.wav
expect "demo.sh with an unknown argument" 2 'unknown argument: --bogus' "$root/scripts/demo.sh" --bogus
expect "demo.sh --share with --auto" 2 'demo.sh: --share plays the test host' "$root/scripts/demo.sh" --share --auto
# Without root --share stops before building anything and says why.
if [ "$(id -u)" = 0 ]; then
  expect "demo.sh --share without root" 1 'demo.sh: --share needs root' setpriv --reuid=65534 --regid=65534 --clear-groups "$root/scripts/demo.sh" --share
else
  expect "demo.sh --share without root" 1 'demo.sh: --share needs root' "$root/scripts/demo.sh" --share
fi
out=$(cd "$work" && "$root/scripts/demo.sh" --help 2>&1)
if grep -qE 'usage: scripts/demo-web|^==|ninja|\[[0-9]+/[0-9]+\]' <<<"$out"; then fail "demo.sh --help builds or shows another script's usage"; else pass "demo.sh --help builds nothing"; fi

# A WAV file of a 1 kHz tone: 24-bit PCM at 44.1 kHz, written into the caller's folder only.
"$ZUZI_PYTHON" - "$work/tone.wav" <<'PY'
import math, struct, sys
rate, n = 44100, 44100 // 2
data = b"".join(struct.pack("<i", int(0.5 * 8388607 * math.sin(2 * math.pi * 1000 * i / rate)))[:3] * 2 for i in range(n))
fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 6, 6, 24)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY

# The test host plays a WAV at its own rate, or resamples it to --rate and says so.
host="$linux_build/tools/test_host/zuzi_test_host"
bundle="$linux_build/bundle/Vantri Zuzi.vst3"
if [ -x "$host" ] && [ -d "$bundle" ]; then
  out=$(cd "$work" && "$root/$host" --play "$root/$bundle" --wav tone.wav --seconds 0.2 2>&1)
  if grep -q '^play: tone.wav at 44100 Hz' <<<"$out" && ! grep -q resampled <<<"$out"; then pass "a 44.1 kHz file plays at 44.1 kHz, read from the caller's folder"
  else fail "file rate: $out"; fi
  out=$(cd "$work" && "$root/$host" --play "$root/$bundle" --wav tone.wav --rate 48000 --seconds 0.2 2>&1)
  if grep -q 'the file is at 44100 Hz; resampled to 48000 Hz' <<<"$out" && grep -q 'at 48000 Hz' <<<"$out"; then pass "--rate 48000 resamples and says so"
  else fail "resampling: $out"; fi
else
  echo "skip: the test host's WAV rate (no Linux build at $linux_build)"
fi

# After a host failure the demo stops at once with the host's own words, the relative --wav
# having been found in the caller's folder (the host gets as far as loading the bundle), and
# leaves nothing in the temporary folder.
win_host="$windows_build/tools/test_host/zuzi_test_host.exe"
if [ -f "$win_host" ]; then
  mkdir -p "$work/tmp"
  start=$SECONDS
  status=0
  out=$(cd "$work" && TMPDIR="$work/tmp" DEMO_BUILD_DIR="$root/$windows_build" DEMO_BUNDLE="$work/missing/Vantri Zuzi.vst3" \
        timeout 120 "$root/scripts/demo-web.sh" --wav tone.wav --auto --page 2>&1) || status=$?
  took=$((SECONDS - start))
  if [ $status -ne 1 ]; then fail "host failure: exit $status: $out"
  elif ! grep -q 'the test host stopped before its window appeared' <<<"$out"; then fail "host failure not named: $out"
  elif ! grep -q 'cannot load' <<<"$out"; then fail "the host's cause is not repeated: $out"
  elif grep -q 'editor window did not appear' <<<"$out"; then fail "blames the editor: $out"
  else pass "a host failure stops the demo with its cause after $took s"; fi
  left=$(ls -A "$work/tmp")
  if [ -z "$left" ]; then pass "no temporary files left"; else fail "left in TMPDIR: $left"; fi
  # A whole --auto run: stage headings, one bundle path, none of the host's internals, the
  # build folded away, ten seconds of stream time recorded, nothing left behind.
  status=0
  out=$(cd "$work" && TMPDIR="$work/tmp" DEMO_BUILD_DIR="$root/$windows_build" timeout 170 "$root/scripts/demo-web.sh" --auto 2>&1) || status=$?
  if [ $status -ne 0 ]; then fail "--auto run: exit $status: $out"
  elif [ "$(grep -c '^bundle: ' <<<"$out")" != 1 ]; then fail "--auto run: not one bundle path: $out"
  elif grep -qE 'since the epoch|HWND supported|attached answered|\[[0-9]+/[0-9]+\]' <<<"$out"; then fail "--auto run shows internals: $out"
  elif [ "$(grep -c '^== ' <<<"$out")" -lt 3 ]; then fail "--auto run: no stage headings: $out"
  elif ! grep -q 'demo.wav: 480000 frames at 48000 Hz' <<<"$out"; then fail "--auto run: not 10 s of stream time: $out"
  else pass "an --auto run: $(wc -l <<<"$out") lines, headed stages, one bundle path, 10 s recorded"; fi
  left=$(ls -A "$work/tmp")
  if [ -z "$left" ]; then pass "no temporary files left by the --auto run"; else fail "left in TMPDIR: $left"; fi
else
  echo "skip: the demo's stop at a host failure and an --auto run (no Windows build at $windows_build)"
fi

[ $failures -eq 0 ] || { echo "$failures demo case(s) failed"; exit 1; }
echo "all demo cases passed"
