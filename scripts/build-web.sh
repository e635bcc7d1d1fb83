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

# The program is the root project configured with emscripten: the same
# subsystem libraries and layers as the desktop. Its glyph table comes from
# the project's own generator, font_gen, built and run natively by a build of
# just that tool (and the desktop's icon tool, for the app's icons).
cmake -S . -B "$work/host" -DCMAKE_BUILD_TYPE=Release -DZIVOLO_WERROR=ON \
  -DZIVOLO_BUILD_TESTS=OFF -DZIVOLO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$work/host" -j "$jobs" --target font_gen icon_png

emcmake cmake -S . -B "$work/page" -DCMAKE_BUILD_TYPE=MinSizeRel -DZIVOLO_WERROR=ON \
  -DZIVOLO_BUILD_TESTS=OFF -DZIVOLO_BUILD_BENCHMARKS=OFF \
  -DZIVOLO_HOST_FONT_GEN="$root/$work/host/font_gen" >/dev/null
cmake --build "$work/page" -j "$jobs" --target zivolo zivolo-convert

mkdir -p "$out"
cp "$work/page/zivolo.js" "$work/page/zivolo.wasm" "$work/page/zivolo.worker.js" "$out/"
# The conversions, loaded on first use; they start no thread, so their
# worker file stays behind.
cp "$work/page/zivolo-convert.js" "$work/page/zivolo-convert.wasm" "$out/"
# The page and its scripts without their comments and indentation: about a
# third of what the first frame waits for was their comments.
node scripts/web-strip.js "$out" web/index.html web/*.js
# Last: the app's icons, manifest and service worker, which lists every file above.
scripts/web-app.sh "$out" "$work/host/icon_png"
echo "build-web.sh: the page is in $out"
