#!/usr/bin/env bash
# The Debian package: scripts/package-deb.sh builds it, lintian passes it,
# `apt-get install ./zivolo_*.deb` puts both programs on PATH with the menu
# entry, icons, metainfo and man pages, and removing it leaves none of its
# files. It installs into /usr, so it runs as root only, one at a time on a
# machine (a lock), and never over a Zivolo that was installed before it.
source "$(dirname "$0")/lib.sh"
require_tools dpkg-buildflags dpkg-shlibdeps fakeroot lintian apt-get flock file objcopy strings \
  desktop-file-validate appstreamcli mandoc
[ "$(id -u)" -eq 0 ] || fail "installing the package needs root (CI runs this as root)"

work=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-deb-test.XXXXXX")
# apt reads local packages as its own user.
chmod 755 "$work"
installed_here=""
cleanup() {
  local status=$?
  if [ -n "$installed_here" ]; then
    log "removing the package"
    apt-get purge -y -q -o DPkg::Lock::Timeout=600 zivolo >&2 || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

exec 9>/run/lock/zivolo-package-test.lock
flock -w 900 9 || fail "another package test holds the lock"
if dpkg-query -W -f='${Status}' zivolo 2>/dev/null | grep -q 'ok installed'; then
  fail "a zivolo package is installed already; this test would replace and remove it"
fi

log "building the package"
"$ZIVOLO_SOURCE_DIR/scripts/package-deb.sh" "$work" >/dev/null
debs=("$work"/zivolo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in $work: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "$(project_version)" ] || fail "package version $version, project $(project_version)"
check_format_words "$(dpkg-deb -f "$deb" Description | tr -s ' \n' ' ')" "the package's Description"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 libsndfile1 libc6; do
  [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

log "lintian"
lintian --fail-on error,warning --display-info "$deb" >&2 || fail "lintian rejects the package"
# At its most demanding, lintian may only take bytes of zivolo-render's
# code for misspelt words (as docs/install.md says): no text of the program
# holds the word it names.
lintian --pedantic --display-info "$deb" >"$work/lintian-notes" 2>/dev/null ||
  fail "lintian --pedantic rejects the package: $(cat "$work/lintian-notes")"
dpkg-deb -x "$deb" "$work/unpacked"
objcopy -O binary --only-section=.rodata "$work/unpacked/usr/bin/zivolo-render" "$work/texts" ||
  fail "the texts of zivolo-render cannot be read"
[ -s "$work/texts" ] || fail "zivolo-render has no texts to compare"
code_as_word='^I: zivolo: spelling-error-in-binary ([^ ]+) [^ ]+ \[usr/bin/zivolo-render\]$'
while read -r line; do
  [[ "$line" =~ $code_as_word ]] ||
    fail "lintian --pedantic: $line"
  ! strings -a -n 2 "$work/texts" | grep -qw -- "${BASH_REMATCH[1]}" ||
    fail "zivolo-render's texts hold the misspelt word '${BASH_REMATCH[1]}': $line"
  log "lintian took code for a word: $line"
done <"$work/lintian-notes"

log "installing"
installed_here=yes
apt-get install -y -q -o DPkg::Lock::Timeout=600 "$deb" >&2 || fail "apt-get cannot install it"
mapfile -t files < <(dpkg -L zivolo)
hash -r
[ "$(command -v zivolo)" = /usr/bin/zivolo ] || fail "zivolo on PATH is $(command -v zivolo)"
[ "$(command -v zivolo-render)" = /usr/bin/zivolo-render ] || fail "zivolo-render is not on PATH"
# --version opens no window, so no display is given.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY zivolo --version)" = "zivolo $version" ] ||
  fail "zivolo --version does not say $version"
[ "$(zivolo-render --version)" = "zivolo-render $version" ] ||
  fail "zivolo-render --version does not say $version"
check_stripped /usr/bin/zivolo
check_stripped /usr/bin/zivolo-render
check_desktop_files "" /usr
[ -f /usr/share/doc/zivolo/copyright ] || fail "no copyright file"

log "removing"
apt-get purge -y -q -o DPkg::Lock::Timeout=600 zivolo >&2 || fail "apt-get cannot remove it"
installed_here=""
for path in "${files[@]}"; do
  [ -d "$path" ] || [ ! -e "$path" ] || fail "removal left $path"
done
[ ! -e /usr/share/doc/zivolo ] || fail "removal left /usr/share/doc/zivolo"
if dpkg-query -W -f='${Status}' zivolo 2>/dev/null | grep -q 'installed'; then
  fail "dpkg still lists zivolo"
fi
log "PASS"
