#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages and npm.
# Runs as root on Debian 12; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then exec sudo "$0" "$@"; fi

export DEBIAN_FRONTEND=noninteractive

# Dear ImGui's core sources come only as a source package, so source entries must be on
# (deb822 files on Debian 12 and Ubuntu 24.04, the one-line format on older Ubuntu).
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  grep -q '^Types:.*deb-src' "$sources" || sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
done
if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list && ! grep -q '^deb-src ' /etc/apt/sources.list; then
  src_lines=$(sed -n 's/^deb /deb-src /p' /etc/apt/sources.list)
  printf '%s\n' "$src_lines" >> /etc/apt/sources.list
fi

apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  wine64 wine \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libboost-dev libreaderwriterqueue-dev nlohmann-json3-dev \
  libimgui-dev fonts-dejavu-core fonttools \
  clang libclang-rt-14-dev clang-format-14 shellcheck ccache \
  python3 python3-websockets python3-pytest \
  chromium \
  xvfb xdotool imagemagick x11-utils tesseract-ocr tesseract-ocr-rus \
  iproute2 util-linux \
  libx11-dev libgl-dev libglx-dev libgl1-mesa-dri \
  nsis osslsigncode openssl zip unzip \
  stress-ng janus nftables

# This kind of machine ships Node.js with npm; Debian's nodejs conflicts with that npm.
if ! command -v npm >/dev/null 2>&1; then apt-get install -y --no-install-recommends nodejs npm; fi

# Dear ImGui 1.86, full sources, unpacked once into third_party/ (git-ignored).
if [ ! -f third_party/imgui/imgui.cpp ]; then
  rm -rf third_party/imgui third_party/imgui-src
  mkdir -p third_party/imgui-src
  # Downloading as root, into a folder apt's own user cannot write, is what happens anyway; saying so
  # keeps apt from warning that the download is "unsandboxed".
  (cd third_party/imgui-src && apt-get source -o APT::Sandbox::User=root --download-only imgui >/dev/null \
    && dpkg-source -x --no-check imgui_*.dsc imgui >/dev/null)
  mv third_party/imgui-src/imgui third_party/imgui
  rm -rf third_party/imgui-src
fi

# Node packages for the web tests and the recorder (no browser download: we use Debian's chromium).
if [ -f package.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund || PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund
  # Newer npm skips dependencies' install scripts and lists them; esbuild's is the one here.
  if npm install-scripts ls 2>/dev/null | grep -q '^  esbuild@'; then
    echo "setup: npm's \"install-scripts\" note on esbuild is expected and harmless: the skipped script only"
    echo "       checks the esbuild binary npm has already installed (@esbuild/linux-x64); the bundler works without it"
  fi
fi
echo "setup: done"
