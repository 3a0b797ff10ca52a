#!/usr/bin/env bash
# Builds the plug-in for both targets and joins the two into one bundle,
# build/bundle/Vantri Zuzi.vst3 (Contents/x86_64-win, Contents/x86_64-linux, Contents/Resources).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
bundle="build/bundle/Vantri Zuzi.vst3"
rm -rf "$bundle"
mkdir -p "$bundle"
cp -r "build/windows/bundle/Vantri Zuzi.vst3/Contents" "$bundle/"
cp -r "build/linux/bundle/Vantri Zuzi.vst3/Contents/x86_64-linux" "$bundle/Contents/"
echo "bundle: $PWD/$bundle"
