#!/usr/bin/env bash
# Sets up what building and running need, builds the two programs (zivolo
# and zivolo-render, optimised, nothing else) in build-run/, and starts
# Zivolo with the arguments given. Its song.txt is the one in the folder this
# command is run from.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" run
# Warnings stay warnings here: a newer compiler's new warning must not keep a
# user from running the program. The test suite builds with them as errors.
# Ninja, because it compiles a library's sources while the libraries it
# links to are still being built: about half the time of Make here.
cmake -S "$top" -B "$top/build-run" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIVOLO_WERROR=OFF \
  -DZIVOLO_BUILD_TESTS=OFF -DZIVOLO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build-run" -j "$(nproc)" --target zivolo zivolo-render
exec "$top/build-run/zivolo" "$@"
