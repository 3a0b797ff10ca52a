#!/usr/bin/env bash
# The main job: builds the plug-in for both targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
echo "built: build/linux and build/windows"
