#!/usr/bin/env bash
# Builds the page edition for the browser test with Debian's Emscripten, into its own folder.
# Where Emscripten is missing the test is skipped, except under CI, which must have it.
# Usage: build_site.sh SOURCE_DIRECTORY BUILD_DIRECTORY [WERROR]
set -u
SOURCE=$1
BUILD=$2
WERROR=${3:-OFF}
# What the page's build cannot do without: a failure under CI, which must have it; a skip
# elsewhere.
lacking() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (CI must have it)"
    exit 1
  fi
  echo "SKIP: $1; the page is not built"
  exit 77
}
command -v emcmake >/dev/null 2>&1 || lacking "emscripten is not installed"
command -v npm >/dev/null 2>&1 || lacking "npm is not installed, for libsodium's WebAssembly build"
# libsodium's WebAssembly build comes from the npm registry once: a machine that cannot reach it
# (no network, or a proxy whose certificate it lacks) cannot build the page.
if [ ! -f "$BUILD/sodium/node_modules/libsodium-sumo/dist/modules-sumo/libsodium-sumo.js" ] &&
   ! npm view libsodium-sumo@0.8.4 version --prefer-offline --fetch-retries=0 >/dev/null 2>&1; then
  lacking "the npm registry cannot be reached"
fi
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  emcmake cmake -S "$SOURCE/web" -B "$BUILD" "${generator[@]}" -DMARZA_WERROR="$WERROR" || exit 1
fi
cmake --build "$BUILD" -j 8 || exit 1
for file in index.html address.js libsodium-sumo.js marzabelquintor.js marzabelquintor.wasm \
            sw.js manifest.webmanifest marzabelquintor.svg; do
  [ -s "$BUILD/site/$file" ] || { echo "FAIL: the site has no $file"; exit 1; }
  [ -s "$BUILD/site/$file.gz" ] || { echo "FAIL: the site has no $file.gz"; exit 1; }
done
[ -s "$BUILD/site/marzabelquintor.png" ] || { echo "FAIL: the site has no marzabelquintor.png"; exit 1; }
