#!/usr/bin/env bash
# `cmake --install` of a Release build into a private prefix writes stripped
# programs, a desktop entry naming them by their full path, the icons, the
# metainfo and the man pages; the `uninstall` target removes every file again.
source "$(dirname "$0")/lib.sh"
require_tools cmake file desktop-file-validate appstreamcli mandoc

work=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
build=$work/build
# A blank in the prefix, as in a home folder's name, must not break the entry.
prefix="$work/my prefix"

log "building (Release) in $build"
cmake -S "$ZIVOLO_SOURCE_DIR" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DZIVOLO_BUILD_TESTS=OFF -DZIVOLO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$ZIVOLO_BUILD_JOBS" >/dev/null

log "installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in zivolo zivolo-render; do
  check_stripped "$prefix/bin/$program"
done
[ "$("$prefix/bin/zivolo" --version)" = "zivolo $(project_version)" ] ||
  fail "the installed zivolo is not version $(project_version)"

entry=$prefix/share/applications/io.github.zivolo.Zivolo.desktop
grep -qxF "Exec=\"$prefix/bin/zivolo\"" "$entry" || fail "Exec does not quote the path: $(grep Exec "$entry")"
grep -qxF "TryExec=$prefix/bin/zivolo" "$entry" || fail "TryExec is not the installed path"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"

# The same checks as for the package, in a prefix without a blank.
plain=$work/plain
cmake --install "$build" --prefix "$plain" >/dev/null
check_desktop_files "" "$plain"

log "uninstalling"
installed=$(grep -c '' "$build/install_manifest.txt")
[ "$installed" -ge 15 ] || fail "the manifest lists only $installed files"
cmake --build "$build" --target uninstall >/dev/null
# Every file, and every folder the install created (all of them: the prefix
# was new), is gone; the prefix itself stays.
left=$(find "$plain" -mindepth 1)
[ -z "$left" ] || fail "uninstall left: $left"
[ ! -e "$build/install_folders.txt" ] || fail "uninstall left its record of the folders"
[ ! -e "$plain/share/doc/zivolo" ] || fail "uninstall left the documentation folder"
log "PASS"
