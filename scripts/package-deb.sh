#!/usr/bin/env bash
# Builds the Debian package of Zivolo: scripts/package-deb.sh OUTDIR
# A fresh Release build of the two programs with Debian's own compiler and
# linker flags (hardening included), then `cpack -G DEB`, which works out the
# package's dependencies from the binaries (dpkg-shlibdeps). The package is
# OUTDIR/zivolo_<version>_<arch>.deb. Needs dpkg-dev (scripts/install-deps.sh test).
set -euo pipefail
[ $# -eq 1 ] || {
  echo "usage: scripts/package-deb.sh OUTDIR" >&2
  exit 2
}
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
build=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-deb.XXXXXX")
trap 'rm -rf "$build"' EXIT

# From the source folder, so that the flags map its paths out of the binaries.
cd "$top"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Warnings are shown but not errors: Debian's flags (fortify) bring warnings
# of their own, which must not stop a package build.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DZIVOLO_WERROR=OFF -DZIVOLO_BUILD_TESTS=OFF -DZIVOLO_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$build" -j "${ZIVOLO_BUILD_JOBS:-$(nproc)}" >/dev/null
# CPack's DEB generator tells on stderr, on every run, that it works out the
# dependencies: that line is left out, anything else it says is shown.
(cd "$build" && cpack -G DEB -B "$out/.cpack" 2>&1 >/dev/null) |
  { grep -vxF 'CPackDeb: - Generating dependency list' >&2 || true; }
mv "$out"/.cpack/zivolo_*.deb "$out"/
rm -rf "$out/.cpack"
ls "$out"/zivolo_*.deb
