#!/usr/bin/env bash
# Builds Zivolo for the web page with Debian's emscripten:
#
#   scripts/build-web.sh [OUT_DIR]      (default: build-web/site)
#
# OUT_DIR then holds the whole static page (index.html, its scripts and the
# WebAssembly module); nothing on it is fetched from anywhere else. Serve it
# with scripts/serve-web.sh: the page needs cross-origin isolation.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-build-web/site}
work=build-web
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

command -v emcmake >/dev/null || {
  echo "build-web.sh: emscripten is missing (apt-get install emscripten)" >&2
  exit 1
}
# Debian's emscripten tools find their JavaScript modules only there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The glyph table comes from the desktop build's own generator, run natively.
mkdir -p "$work/host"
font_gen=$work/host/font_gen
font_cpp=$work/host/Cp437Glyphs.cpp
unifont=/usr/share/unifont/unifont.hex
if [ ! -x "$font_gen" ] || [ tools/font_gen.cpp -nt "$font_gen" ]; then
  c++ -std=c++20 -O2 -o "$font_gen" tools/font_gen.cpp
fi
if [ ! -s "$font_cpp" ] || [ "$font_gen" -nt "$font_cpp" ]; then
  "$font_gen" "$unifont" "$font_cpp"
fi

emcmake cmake -S web -B "$work/wasm" -DZIVOLO_FONT_CPP="$root/$font_cpp" >/dev/null
cmake --build "$work/wasm" -j "$jobs"

mkdir -p "$out"
cp "$work/wasm/zivolo.js" "$work/wasm/zivolo.wasm" "$work/wasm/zivolo.worker.js" "$out/"
cp web/index.html web/*.js "$out/"
# Last: the app's icons, manifest and service worker, which lists every file above.
scripts/web-app.sh "$out" "$root/$font_cpp"
echo "build-web.sh: the page is in $out"
