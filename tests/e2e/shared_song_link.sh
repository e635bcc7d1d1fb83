#!/usr/bin/env bash
# EXPORT SONG and another user's link, in the real program: the victim starts
# Zivolo in a sticky folder that all may write to, where another user has
# planted song.txt -> ../victim/precious.txt. EXPORT SONG refuses the link by
# name, on the bottom row and on stderr, precious.txt and the link stay, and
# the program goes on; with the victim's own link there instead, the export
# is written through it. Needs root, to be two other users (setpriv).
source "$(dirname "$0")/lib.sh"
require_tools
readonly VICTIM=61002 ATTACKER=61001
readonly LINE="EXPORT SONG: song.txt: another user's link in a shared folder"
[ "$(id -u)" -eq 0 ] || fail "needs root, to act as two other users"
command -v setpriv >/dev/null || fail "setpriv is not installed"

# as UID COMMAND...: COMMAND as that user and group, with no other groups.
as() {
  local uid=$1
  shift
  setpriv --reuid "$uid" --regid "$uid" --clear-groups "$@"
}

chmod 0755 "$E2E_TMP"
# The victim runs a copy of its own: the build tree may sit in a folder only
# root can enter (a clone made under mktemp -d, say).
cp "$ZIVOLO_BIN" "$E2E_TMP/zivolo"
ZIVOLO_BIN=$E2E_TMP/zivolo
readonly SHARED=$E2E_TMP/shared VICTIM_HOME=$E2E_TMP/victim
mkdir "$SHARED" "$VICTIM_HOME"
chmod 1777 "$SHARED"
chown "$VICTIM:$VICTIM" "$VICTIM_HOME"
printf 'precious' >"$VICTIM_HOME/precious.txt"
chown "$VICTIM:$VICTIM" "$VICTIM_HOME/precious.txt"
as "$ATTACKER" ln -s ../victim/precious.txt "$SHARED/song.txt"

expected_screens snap:start "L4 " "o2C " snap:composed

start_xvfb 640x480x24
# The server's cookie, for the victim to read.
install -o "$VICTIM" -g "$VICTIM" -m 600 "$XAUTHORITY" "$VICTIM_HOME/.Xauthority"
# The victim's Zivolo, in the shared folder.
: >"$E2E_TMP/zivolo.err"
(
  cd "$SHARED"
  exec setpriv --reuid "$VICTIM" --regid "$VICTIM" --clear-groups env --default-signal=INT \
    XAUTHORITY="$VICTIM_HOME/.Xauthority" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$VICTIM_HOME/audio.raw" "$ZIVOLO_BIN" \
    >"$E2E_TMP/zivolo.out" 2>"$E2E_TMP/zivolo.err"
) &
APP_PID=$!
log "the victim's zivolo started in the shared folder, pid $APP_PID"
wait_for_window
wait_for_screen_of start
click_control "L4 "
click_control "o2C "
wait_for_screen_of composed

click_control "EXPORT SONG"
[ "$(tail -n 1 "$E2E_TMP/zivolo.err")" = "zivolo: $LINE" ] ||
  fail "stderr: $(tail -n 1 "$E2E_TMP/zivolo.err")"
screenshot "$E2E_TMP/refused.png"
expect_cell_colours "$E2E_TMP/refused.png" 30 15 ${#LINE} "#FF5555" "the refusal's line"
[ "$(cat "$VICTIM_HOME/precious.txt")" = precious ] || fail "precious.txt was replaced"
[ -L "$SHARED/song.txt" ] || fail "the planted link went"
[ "$(ls -A "$SHARED")" = song.txt ] || fail "left in the shared folder: $(ls -A "$SHARED")"
log "refused: $LINE"

# The victim's own link in its place is written through.
rm "$SHARED/song.txt"
as "$VICTIM" ln -s ../victim/mine.txt "$SHARED/song.txt"
click_control "EXPORT SONG"
printf '"L4 o2C "\r\n' >"$E2E_TMP/expected-song.txt"
cmp -s "$VICTIM_HOME/mine.txt" "$E2E_TMP/expected-song.txt" ||
  fail "the export through the victim's own link: $(od -c "$VICTIM_HOME/mine.txt" | head -n 3)"
[ -L "$SHARED/song.txt" ] || fail "the victim's own link went"
[ "$(cat "$VICTIM_HOME/precious.txt")" = precious ] || fail "precious.txt changed"
log "the victim's own link is written through"

kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM: exit status $EXIT_STATUS"
log "PASS"
