#!/usr/bin/env bash
# Builds the plug-in for both targets.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
