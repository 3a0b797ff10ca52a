#!/usr/bin/env bash
# Makes a release in dist/: the Windows installer, the Windows zip, the Linux tarball, SHA256SUMS
# and the split-off debug information in dist/symbols/. Both targets are built in release form
# (the *-release presets) under build/release/. The version is the module's own (src/lib/descriptor.h);
# a tree with uncommitted changes gives "<version>-dirty" names.
#
# Environment (all optional):
#   ZUZI_RELEASE_BUILD   build folder (default build/release)
#   ZUZI_DIST            output folder (default dist)
#   ZUZI_RELEASE_PARTS   "all" (default) or "archives" (no installer: the reproducibility check)
#   ZUZI_SIGN_CERT, ZUZI_SIGN_KEY   code-signing certificate and key files (PEM); both or neither
#   ZUZI_SIGN_PASS_FILE  file holding the key's password, if it has one
#   ZUZI_SIGN_TIMESTAMP  a time-stamping server's URL (RFC 3161), if wanted
#   SOURCE_DATE_EPOCH    defaults to the commit's time
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/tools.sh

die() { echo "release: $*" >&2; exit 1; }

build=${ZUZI_RELEASE_BUILD:-build/release}
dist=${ZUZI_DIST:-dist}
case $build in /*) ;; *) build=$root/$build ;; esac
case $dist in /*) ;; *) dist=$root/$dist ;; esac
# Nothing of an earlier release stays to be mistaken for this one, even when this one stops at
# once; the new one is made beside and moved in only when every step and check has passed.
rm -rf "$dist" "$dist.partial"
stage=$dist.partial
trap 'rm -rf "$stage"' EXIT

# --- the tools, each named with the Debian package that has it ------------------------------
need() {  # need PROGRAM PACKAGE
  command -v "$1" >/dev/null 2>&1 || die "'$1' not found: install the Debian package '$2' (scripts/setup.sh does)"
}
need cmake cmake
need ninja ninja-build
need git git
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need x86_64-w64-mingw32-objcopy binutils-mingw-w64-x86-64
need "$ZUZI_MINGW_OBJDUMP" binutils-mingw-w64-x86-64
need objcopy binutils
need pyftsubset fonttools
need zip zip
need tar tar
need gzip gzip
need sha256sum coreutils
need "$ZUZI_NODE" nodejs
parts=${ZUZI_RELEASE_PARTS:-all}
case $parts in all | archives) ;; *) die "ZUZI_RELEASE_PARTS must be 'all' or 'archives', not '$parts'" ;; esac
[ "$parts" = all ] && need makensis nsis
sign=0
if [ -n "${ZUZI_SIGN_CERT:-}${ZUZI_SIGN_KEY:-}" ]; then
  if [ -z "${ZUZI_SIGN_CERT:-}" ] || [ -z "${ZUZI_SIGN_KEY:-}" ]; then die "set both ZUZI_SIGN_CERT and ZUZI_SIGN_KEY, or neither"; fi
  [ -f "$ZUZI_SIGN_CERT" ] || die "ZUZI_SIGN_CERT: no such file: $ZUZI_SIGN_CERT"
  [ -f "$ZUZI_SIGN_KEY" ] || die "ZUZI_SIGN_KEY: no such file: $ZUZI_SIGN_KEY"
  [ -z "${ZUZI_SIGN_PASS_FILE:-}" ] || [ -f "$ZUZI_SIGN_PASS_FILE" ] || die "ZUZI_SIGN_PASS_FILE: no such file"
  need osslsigncode osslsigncode
  sign=1
fi
[ -d node_modules/esbuild ] || die "node_modules/esbuild is missing: run 'npm ci' (the page bundler needs it)"

# --- version, dirtiness, time ---------------------------------------------------------------
version=$(cmake -P cmake/version.cmake) || die "no version: see the message above"
git rev-parse --verify -q HEAD >/dev/null || die "not a git checkout with a commit"
suffix=
[ -z "$(git status --porcelain --untracked-files=normal)" ] || suffix=-dirty
full=$version$suffix
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
umask 022

mkdir -p "$stage/symbols" "$build"
echo "release: Vantri Zuzi $full (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)${suffix:+, uncommitted changes in the tree}"

# --- build ----------------------------------------------------------------------------------
jobs=${ZUZI_JOBS:-$(nproc)}
# The compiler's own lines go to a log, shown only when a build fails: a release builds warning-free.
for target in linux windows; do
  log="$build/$target-release.log"
  printf 'release: building %s ... ' "$target"
  if ! { cmake --preset "$target-release" -B "$build/$target-release" -DZUZI_VERSION_SUFFIX="$suffix" &&
    cmake --build "$build/$target-release" -j "$jobs"; } >"$log" 2>&1; then
    echo "FAILED"
    cat "$log" >&2
    die "the $target build failed (its log: $log)"
  fi
  echo "done"
done
win_bundle="$build/windows-release/bundle/Vantri Zuzi.vst3"
lin_bundle="$build/linux-release/bundle/Vantri Zuzi.vst3"
dll_rel="Contents/x86_64-win/Vantri Zuzi.vst3"
so_rel="Contents/x86_64-linux/Vantri Zuzi.so"

# --- the staged bundles: stripped binaries, debug information apart, linked by a debug link --
work=$stage/.work
mkdir -p "$work"
split_debug() {  # split_debug OBJCOPY IN OUT DEBUGFILE
  local objcopy=$1 in=$2 out=$3 dbg=$4
  "$objcopy" --only-keep-debug "$in" "$dbg"
  "$objcopy" --strip-all --add-gnu-debuglink="$dbg" "$in" "$out"
  chmod 0644 "$dbg"
}
win_stage="$work/win/Vantri Zuzi.vst3"
lin_stage="$work/linux/Vantri Zuzi.vst3"
for b in "$win_stage" "$lin_stage"; do mkdir -p "$b/Contents/Resources"; done
mkdir -p "$win_stage/Contents/x86_64-win" "$lin_stage/Contents/x86_64-linux"
cp "$win_bundle/Contents/Resources/moduleinfo.json" "$win_stage/Contents/Resources/"
cp "$lin_bundle/Contents/Resources/moduleinfo.json" "$lin_stage/Contents/Resources/"
( cd "$stage/symbols"
  split_debug x86_64-w64-mingw32-objcopy "$win_bundle/$dll_rel" "$win_stage/$dll_rel" "Vantri Zuzi.vst3.debug"
  split_debug objcopy "$lin_bundle/$so_rel" "$lin_stage/$so_rel" "Vantri Zuzi.so.debug" )
chmod 0755 "$win_stage/$dll_rel" "$lin_stage/$so_rel"

echo "release: the Windows module's imports"
tests/module/check_imports.sh "$win_stage/$dll_rel" >/dev/null || {
  tests/module/check_imports.sh "$win_stage/$dll_rel" >&2 || true
  die "the DLL imports more than Windows' own DLLs"
}

sign_file() {  # sign_file FILE: signs FILE in place
  local args=(sign -certs "$ZUZI_SIGN_CERT" -key "$ZUZI_SIGN_KEY" -h sha256
              -n "Vantri Zuzi")
  [ -z "${ZUZI_SIGN_PASS_FILE:-}" ] || args+=(-readpass "$ZUZI_SIGN_PASS_FILE")
  [ -z "${ZUZI_SIGN_TIMESTAMP:-}" ] || args+=(-ts "$ZUZI_SIGN_TIMESTAMP")
  osslsigncode "${args[@]}" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}
if [ $sign = 1 ]; then
  echo "release: signing the DLL"
  sign_file "$win_stage/$dll_rel"
else
  echo "release: no ZUZI_SIGN_CERT/ZUZI_SIGN_KEY given: the DLL and the installer are NOT signed"
fi

# --- the page and the read-me ---------------------------------------------------------------
page_name="Vantri Zuzi receiver.html"
"$ZUZI_NODE" tools/page_bundle/bundle.mjs "$work/$page_name"
sed "s/@VERSION@/$full/" packaging/common/README.txt.in > "$work/README.unix.txt"
sed 's/$/\r/' "$work/README.unix.txt" > "$work/README.windows.txt"
for f in LICENSE THIRD-PARTY-NOTICES; do cp "$f" "$work/$f.unix.txt"; sed 's/$/\r/' "$f" > "$work/$f.windows.txt"; done

# --- archives: fixed times, owners and order --------------------------------------------------
base=Vantri-Zuzi-$full
zip_name=$base-windows-x64.zip
tar_name=$base-linux-x64.tar.gz
exe_name=$base-windows-x64-setup.exe

zroot=$work/zip/$base-windows-x64
troot=$work/tar/$base-linux-x64
mkdir -p "$zroot" "$troot"
cp -r "$win_stage" "$zroot/"
cp "$work/$page_name" "$zroot/"
cp "$work/README.windows.txt" "$zroot/README.txt"
for f in LICENSE THIRD-PARTY-NOTICES; do cp "$work/$f.windows.txt" "$zroot/$f.txt"; cp "$work/$f.unix.txt" "$troot/$f.txt"; done
cp -r "$lin_stage" "$troot/"
cp "$work/$page_name" "$troot/"
cp "$work/README.unix.txt" "$troot/README.txt"
for top in "$zroot" "$troot"; do
  find "$top" -type d -exec chmod 0755 {} +
  find "$top" -type f ! -name '*.vst3' ! -name '*.so' -exec chmod 0644 {} +
  find "$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
done
( cd "$work/zip" && find "$(basename "$zroot")" -print | sort | zip -q -X -D -9 "$stage/$zip_name" -@ )
( cd "$work/tar" && tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$(basename "$troot")" | gzip -n -9 > "$stage/$tar_name" )

# --- the installer ----------------------------------------------------------------------------
if [ "$parts" = all ]; then
  echo "release: the installer"
  makensis -V2 -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DVERSION_TEXT=$full" \
    "-DBUNDLE_DIR=$win_stage" "-DPAGE_FILE=$work/$page_name" "-DREADME_FILE=$work/README.windows.txt" \
    "-DLICENSE_FILE=$work/LICENSE.windows.txt" "-DNOTICES_FILE=$work/THIRD-PARTY-NOTICES.windows.txt" \
    "-DOUT_FILE=$stage/$exe_name" packaging/windows/installer.nsi
  [ $sign = 0 ] || { echo "release: signing the installer"; sign_file "$stage/$exe_name"; }
fi

# --- sums, the last checks, and the move into place -------------------------------------------
rm -rf "$work"
( cd "$stage" && sums=$(find . -type f -printf '%P\n' | sort | xargs -d '\n' sha256sum) && printf '%s\n' "$sums" > SHA256SUMS )
( cd "$stage" && sha256sum --quiet -c SHA256SUMS ) || die "SHA256SUMS does not check"
for f in "$zip_name" "$tar_name" symbols/"Vantri Zuzi.vst3.debug" symbols/"Vantri Zuzi.so.debug"; do
  [ -s "$stage/$f" ] || die "$f is missing or empty"
done
[ "$parts" = archives ] || [ -s "$stage/$exe_name" ] || die "$exe_name is missing"
trap - EXIT
mv "$stage" "$dist"
echo "release: $(cd "$dist" && printf '%s ' *)in $dist"
