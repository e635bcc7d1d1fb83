#!/usr/bin/env bash
# Another user's link in a shared folder, as an attacker plants it: in a
# sticky folder that all may write to (as /tmp is), a link shared/out.wav ->
# ../victim/precious.txt made by one user. When the victim, and when root,
# render into shared/out.wav, zivolo-render refuses the link by name, with
# status 1, and precious.txt, the link and the folder stay as they were. The
# victim's own link in the same folder is written through, as ever. The
# same holds for a link that stands for a folder of the path
# (shared/dir/precious.txt, shared/dir another user's link to the victim's
# folder), wherever it stands and whatever fs.protected_symlinks says. Needs
# root, to be two other users (setpriv).
#
# Finds zivolo-render through ZIVOLO_RENDER (else beside ZIVOLO_BIN).
set -euo pipefail

RENDER=${ZIVOLO_RENDER:-$(dirname "${ZIVOLO_BIN:-.}")/zivolo-render}
readonly VICTIM=61002 ATTACKER=61001

log() { echo "[$(date +%T.%3N)] $*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}
[ -x "$RENDER" ] || fail "no zivolo-render at $RENDER"
[ "$(id -u)" -eq 0 ] || fail "needs root, to act as two other users"
command -v setpriv >/dev/null || fail "setpriv is not installed"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-links-e2e.XXXXXX")
readonly WORK
trap 'rm -rf "$WORK"' EXIT
chmod 0755 "$WORK"
cd "$WORK"
# The users run a copy of their own: the build tree may sit in a folder only
# root can enter (a clone made under mktemp -d, say).
cp "$RENDER" "$WORK/zivolo-render"
RENDER=$WORK/zivolo-render

# as UID COMMAND...: COMMAND as that user and group, with no other groups.
as() {
  local uid=$1
  shift
  setpriv --reuid "$uid" --regid "$uid" --clear-groups "$@"
}

mkdir victim shared
chown "$VICTIM:$VICTIM" victim
chmod 1777 shared
printf 'precious' >victim/precious.txt
printf '"L8 o2C L8 o2E "\r\n' >victim/s.txt
chown "$VICTIM:$VICTIM" victim/precious.txt victim/s.txt
as "$ATTACKER" ln -s ../victim/precious.txt shared/out.wav
as "$ATTACKER" ln -s ../victim/precious.txt shared/link.mid
[ "$(stat -c %u shared/out.wav)" = "$ATTACKER" ] || fail "the planted link is not the attacker's"

# expect_refused WHO OUT COMMAND...: the render into OUT fails as it should.
expect_refused() {
  local who=$1 out=$2 status=0
  shift 2
  "$@" victim/s.txt "$out" 2>"$WORK/err" || status=$?
  [ "$status" = 1 ] || fail "$who into $out: exit status $status"
  local want="zivolo-render: $out: another user's link in a shared folder"
  [ "$(cat "$WORK/err")" = "$want" ] || fail "$who into $out: stderr \"$(cat "$WORK/err")\""
  [ "$(cat victim/precious.txt)" = precious ] || fail "$who into $out: precious.txt was replaced"
  [ -L "$out" ] || fail "$who into $out: the link went"
  log "$who into $out: refused, precious.txt intact"
}
expect_refused "the victim" shared/out.wav as "$VICTIM" "$RENDER"
expect_refused "root" shared/link.mid "$RENDER"
[ "$(ls -A shared | sort | paste -s -d ' ')" = "link.mid out.wav" ] ||
  fail "left in the shared folder: $(ls -A shared)"

# A link as a folder of the path: another user's link shared/dir -> the
# victim's folder is refused by its own name, for the victim and for root,
# whatever fs.protected_symlinks says.
as "$ATTACKER" ln -s ../victim shared/dir
expect_folder_link_refused() {
  local who=$1 out=shared/dir/precious.txt status=0
  shift
  "$@" victim/s.txt "$out" 2>"$WORK/err" || status=$?
  [ "$status" = 1 ] || fail "$who into $out: exit status $status"
  local want="zivolo-render: shared/dir: another user's link in a shared folder"
  [ "$(cat "$WORK/err")" = "$want" ] || fail "$who into $out: stderr \"$(cat "$WORK/err")\""
  [ "$(cat victim/precious.txt)" = precious ] || fail "$who into $out: precious.txt was replaced"
  [ "$(ls -A victim | sort | paste -s -d ' ')" = "precious.txt s.txt" ] ||
    fail "$who into $out: left in the victim's folder: $(ls -A victim)"
  log "$who into $out: refused, precious.txt intact"
}
expect_folder_link_refused "the victim" as "$VICTIM" "$RENDER"
expect_folder_link_refused "root" "$RENDER"
# Deeper in a path, and in a chain: the victim's own link to the planted one.
as "$VICTIM" ln -s dir shared/mydir
status=0
as "$VICTIM" "$RENDER" victim/s.txt shared/mydir/precious.txt 2>"$WORK/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$WORK/err")" = "zivolo-render: shared/dir: another user's link in a shared folder" ] ||
  fail "through the victim's link to the planted one: exit $status, $(cat "$WORK/err")"
[ "$(cat victim/precious.txt)" = precious ] || fail "precious.txt was replaced through a chain"
# The victim's own link to a folder of its own is followed.
as "$VICTIM" ln -s ../victim shared/mine
as "$VICTIM" "$RENDER" victim/s.txt shared/mine/new.wav || fail "the victim's own folder link: status $?"
[ "$(head -c 4 victim/new.wav)" = RIFF ] || fail "victim/new.wav is not a WAV file"
log "links as folders of the path are judged as the last name is"
rm -f shared/dir shared/mydir shared/mine victim/new.wav

# The victim's own link there is written through, and stays a link.
as "$VICTIM" ln -s ../victim/mine.wav shared/mine.wav
as "$VICTIM" "$RENDER" victim/s.txt shared/mine.wav || fail "the victim's own link: status $?"
[ -L shared/mine.wav ] || fail "the victim's own link went"
[ "$(head -c 4 victim/mine.wav)" = RIFF ] || fail "victim/mine.wav is not a WAV file"
log "the victim's own link in the shared folder is written through"
log "PASS"
