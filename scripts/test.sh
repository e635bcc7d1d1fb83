#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the unit, sound and
# end-to-end tests; the web page's tests in headless Chromium; the unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer; the
# queue stress test under ThreadSanitizer; and short fuzz runs of every
# target in fuzz/ (the readers of outside text).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)
fuzz_seconds=${ZIVOLO_FUZZ_SECONDS:-30}

# The C++ sources: git's list in a clone; in a copy without git (a release
# tarball) every source of the tree, build folders left out.
cpp_sources() {
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
    git ls-files -z '*.cpp' '*.h'
  else
    find src tests tools bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0
  fi
}

echo "== formatting (clang-format)"
cpp_sources | xargs -0 -r clang-format --dry-run --Werror

# The build docs/install.md and scripts/run.sh make (-O3, no
# tests), which warns where the optimiser looks deeper than the tests' build.
echo "== Release build as users make it (g++, warnings as errors)"
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DZIVOLO_WERROR=ON \
  -DZIVOLO_BUILD_TESTS=OFF -DZIVOLO_BUILD_BENCHMARKS=OFF

echo "== build and test (g++, warnings as errors)"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVOLO_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== the web page in headless Chromium"
tests/web/run.sh build

echo "== unit tests under ASan + UBSan"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZIVOLO_WERROR=ON \
  -DZIVOLO_SANITIZE=address,undefined \
  -DZIVOLO_BUILD_BENCHMARKS=OFF
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

echo "== note queue stress under TSan"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVOLO_WERROR=ON \
  -DZIVOLO_SANITIZE=thread \
  -DZIVOLO_BUILD_BENCHMARKS=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L stress

echo "== fuzzing (clang, libFuzzer, ASan + UBSan), ${fuzz_seconds}s per target"
CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIVOLO_WERROR=ON \
  -DZIVOLO_FUZZ=ON \
  -DZIVOLO_SANITIZE=address,undefined,fuzzer-no-link -DZIVOLO_BUILD_TESTS=OFF \
  -DZIVOLO_BUILD_BENCHMARKS=OFF
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$name/." "$work/"
  "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
echo "== all tests passed"
