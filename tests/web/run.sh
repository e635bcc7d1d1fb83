#!/usr/bin/env bash
# Builds the web page and the desktop tools the browser tests compare it with,
# then runs every browser test (tests/web/*.test.js) in Debian's headless
# Chromium. Exits non-zero when a test fails or anything it needs is missing.
#
#   tests/web/run.sh [DESKTOP_BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}

for need in chromium node npm emcmake; do
  command -v "$need" >/dev/null || {
    echo "tests/web: $need is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done

echo "== web page (emscripten)"
scripts/build-web.sh build-web/site

echo "== the layers in the web build"
# The same probes as the desktop's layers test: an include against the
# layers in a web-only source does not build.
mapfile -t probes < build-web/page/layer_probes.txt
[ "${#probes[@]}" -gt 0 ] || { echo "tests/web: no layer probes in build-web/page" >&2; exit 1; }
bash tests/layers/build_probes.sh build-web/page "${probes[@]}"

echo "== desktop tools for the references"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(($(nproc) < 8 ? $(nproc) : 8))" \
  --target start_screen_ppm expected_screens analyze_tones icon_png

echo "== browser tests (headless Chromium)"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
rm -rf build-web/artifacts
ZIVOLO_SITE=$PWD/build-web/site ZIVOLO_BUILD=$PWD/$build WEB_ARTIFACTS=$PWD/build-web/artifacts \
  node --test --test-concurrency=1 tests/web/
