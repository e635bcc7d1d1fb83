#!/usr/bin/env bash
# One click on EXPORT SONG from an empty screen costs no song: the real
# program, started in a folder whose song.txt holds a 30-note song, writes
# the empty song ("" and CR LF) and keeps the 30-note file, byte for byte,
# under ~/.local/state/zivolo/replaced/ (the default, XDG_STATE_HOME unset),
# named by the time and the folder it came from, readable by the user alone.
# LOAD SONG of the empty song it wrote then loads it without a failure line,
# on stderr or on the screen, and a second export of the same song keeps
# nothing more. A copy that cannot be made stops no export: stderr says why.
source "$(dirname "$0")/lib.sh"
require_tools

readonly SONG_FILE=$E2E_WORK/song.txt
readonly CR_LF=$'\r\n'
export HOME=$E2E_TMP/home
unset XDG_STATE_HOME
readonly KEPT=$HOME/.local/state/zivolo/replaced
mkdir -p "$HOME"

notes=""
for octave in 1 2 3; do
  for note in C D E F G A B C+ D+ F+; do
    notes+=$(printf 'L8 o%s%-2s' "$octave" "$note")
  done
done
readonly SONG="\"$notes\"$CR_LF"
[ "${#notes}" = 210 ] || fail "the 30-note song is ${#notes} characters, not 210"
printf '%s' "$SONG" >"$E2E_TMP/thirty.txt"
cp "$E2E_TMP/thirty.txt" "$SONG_FILE"

expected_screens snap:start "EXPORT SONG" "LOAD SONG" snap:loaded

start_xvfb 640x480x24
start_zivolo
wait_for_window
wait_for_screen_of start

click_control "EXPORT SONG"
[ "$(od -An -c "$SONG_FILE" | tr -s ' ')" = ' " " \r \n' ] ||
  fail "song.txt after the export: $(od -c "$SONG_FILE")"
shopt -s nullglob
kept=("$KEPT"/*)
[ "${#kept[@]}" = 1 ] || fail "kept: ${kept[*]:-nothing} in $KEPT"
cmp "${kept[0]}" "$E2E_TMP/thirty.txt" || fail "the kept file is not the 30-note song"
[ "$(stat -c %a "${kept[0]}")" = 600 ] || fail "the kept file's mode is $(stat -c %a "${kept[0]}")"
encoded_folder=$(printf '%s' "$(cd "$E2E_WORK" && pwd -P)/song.txt" | sed 's|/|%2F|g')
case "$(basename "${kept[0]}")" in
  [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]_"$encoded_folder") ;;
  *) fail "the kept file's name: $(basename "${kept[0]}")" ;;
esac
log "the 30-note song was kept as ${kept[0]}"

lines_before=$(wc -l <"$E2E_TMP/zivolo.err")
click_control "LOAD SONG"
wait_for_screen_of loaded
[ "$(wc -l <"$E2E_TMP/zivolo.err")" = "$lines_before" ] ||
  fail "LOAD SONG of the empty song said: $(zivolo_stderr)"
log "the empty song loads without a failure line"

click_control "EXPORT SONG"
kept=("$KEPT"/*)
[ "${#kept[@]}" = 1 ] || fail "an export of the same song kept another file: ${kept[*]}"

# A copy that cannot be made (the folder is a file now) stops no export:
# song.txt is written and stderr says why, in one line.
rm -rf "$KEPT"
: >"$KEPT"
printf '"L4 o1C "\r\n' >"$SONG_FILE"
lines_before=$(wc -l <"$E2E_TMP/zivolo.err")
click_control "EXPORT SONG"
[ "$(od -An -c "$SONG_FILE" | tr -s ' ')" = ' " " \r \n' ] ||
  fail "song.txt after an export that could not keep: $(od -c "$SONG_FILE")"
want="zivolo: EXPORT SONG: song.txt: the file it replaced could not be kept in $KEPT: Not a directory"
[ "$(tail -n +$((lines_before + 1)) "$E2E_TMP/zivolo.err")" = "$want" ] ||
  fail "stderr after an export that could not keep: $(tail -n +$((lines_before + 1)) "$E2E_TMP/zivolo.err")"
log "an export that cannot keep the old file goes on and says why"

control_point QUIT
click "$POINT_X" "$POINT_Y"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
[ "$(grep -c '^zivolo: ' "$E2E_TMP/zivolo.err")" = 1 ] || fail "stderr: $(zivolo_stderr)"
log "PASS"
