#!/usr/bin/env bash
# The README's clone and the install page's commands (docs/install.md),
# exactly as written there, on a machine that
# scripts/run.sh set up (only the packages of `scripts/install-deps.sh run`
# are needed): in a copy of the source tree, with a home folder of its own,
# the build for installing configures and builds without the test packages
# (their CMake packages are made unreachable: GTest and benchmark disabled in
# the build folder's cache before the first configure, which makes any
# find_package of them fail), the install into ~/.local gives working
# programs, and the uninstall leaves the home folder as it was before the
# install: no file and no folder of Zivolo's, the folders that were there
# before kept with what they held.
source "$(dirname "$0")/lib.sh"
require_tools cmake tar git

readme=$ZIVOLO_SOURCE_DIR/README.md
install_page=$ZIVOLO_SOURCE_DIR/docs/install.md
# page_command PAGE COMMAND: fails unless PAGE shows COMMAND as a command
# line of its own (indented by four blanks).
page_command() {
  grep -qxF "    $2" "$1" || fail "$(basename "$1") no longer gives the command: $2"
}
readonly CLONE="git clone REPOSITORY zivolo"
readonly SET_UP="scripts/install-deps.sh run"
readonly BUILD="scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DZIVOLO_BUILD_TESTS=OFF"
readonly INSTALL="cmake --install build --prefix ~/.local"
readonly UNINSTALL="cmake --build build --target uninstall"
for command in "$CLONE" "cd zivolo"; do
  page_command "$readme" "$command"
done
for command in "$BUILD" "$INSTALL" "$UNINSTALL"; do
  page_command "$install_page" "$command"
done
grep -qF "\`$SET_UP\`" "$install_page" || fail "docs/install.md no longer names $SET_UP"

work=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home

# The clone, as a copy of the tree as it is (the files git knows of and new
# ones it does not ignore), so that what is tested is this tree.
log "copying the source tree (for \"$CLONE\")"
mkdir -p "$work/zivolo"
if git -C "$ZIVOLO_SOURCE_DIR" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$ZIVOLO_SOURCE_DIR" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -C "$work/zivolo" -xf -
else
  tar -C "$ZIVOLO_SOURCE_DIR" --exclude='./build*' -cf - . | tar -C "$work/zivolo" -xf -
fi

# A home folder as a desktop session leaves it: ~/.local/share/applications
# with another program's entry, and an empty icon theme folder of its own.
mkdir -p "$home/.local/share/applications" "$home/.local/share/icons"
echo "[Desktop Entry]" >"$home/.local/share/applications/other.desktop"
before=$(cd "$home" && find . | sort)

# Run as the pages' reader would, from the clone's folder, in that home.
run() {
  log "\$ $1"
  (cd "$work/zivolo" && env HOME="$home" ZIVOLO_BUILD_JOBS="$ZIVOLO_BUILD_JOBS" bash -c "$1") ||
    fail "the documented command failed: $1"
}

run "$SET_UP"
# The test packages out of reach for this build folder alone.
mkdir -p "$work/zivolo/build"
cat >"$work/zivolo/build/CMakeCache.txt" <<'CACHE'
CMAKE_DISABLE_FIND_PACKAGE_GTest:BOOL=ON
CMAKE_DISABLE_FIND_PACKAGE_GMock:BOOL=ON
CMAKE_DISABLE_FIND_PACKAGE_benchmark:BOOL=ON
CACHE
run "$BUILD"
grep -qx 'CMAKE_DISABLE_FIND_PACKAGE_GTest:BOOL=ON' "$work/zivolo/build/CMakeCache.txt" ||
  fail "the build folder's cache lost the switch that keeps GTest out of reach"
grep -qx 'ZIVOLO_BUILD_BENCHMARKS:BOOL=OFF' "$work/zivolo/build/CMakeCache.txt" ||
  fail "the benchmarks did not follow the tests off"

run "$INSTALL"
for program in zivolo zivolo-render; do
  [ -x "$home/.local/bin/$program" ] || fail "no $program in ~/.local/bin"
  check_stripped "$home/.local/bin/$program"
done
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$home/.local/bin/zivolo" --version)" = "zivolo $(project_version)" ] ||
  fail "the installed zivolo does not say version $(project_version)"
[ "$("$home/.local/bin/zivolo-render" --version)" = "zivolo-render $(project_version)" ] ||
  fail "the installed zivolo-render does not say version $(project_version)"
zcat "$home/.local/share/man/man1/zivolo.1.gz" | head -n 1 | grep -qF "\"Zivolo $(project_version)\"" ||
  fail "the installed man page does not say version $(project_version)"
grep -qF "<release version=\"$(project_version)\"" \
  "$home/.local/share/metainfo/$APP_ID.metainfo.xml" ||
  fail "the installed metainfo does not say version $(project_version)"
[ -f "$home/.local/share/applications/$APP_ID.desktop" ] || fail "no menu entry"

run "$UNINSTALL"
after=$(cd "$home" && find . | sort)
if [ "$after" != "$before" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "the uninstall did not leave the home folder as it was before the install"
fi
[ "$(cat "$home/.local/share/applications/other.desktop")" = "[Desktop Entry]" ] ||
  fail "the other program's menu entry changed"
log "PASS"
