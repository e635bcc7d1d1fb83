#!/usr/bin/env bash
# The real program and its "song.txt", in its working folder: a song composed
# with clicks is exported byte for byte; the file, edited from outside, is
# loaded back, as a quoted line with a hand-written entry and as an unquoted
# line cut at its comma; the grid shows what the core shows for the same
# clicks and files, and playback plays the loaded entries (pitches and
# lengths from the recording); an export after a load writes the loaded
# pieces as they are. A load without the file changes nothing, says so in one
# line on stderr and one on the screen until the next click (naming the
# folder it looked in), and the program goes on working. "QUIT" ends it with 0.
source "$(dirname "$0")/lib.sh"
require_tools

readonly SONG_FILE=$E2E_WORK/song.txt
readonly CR_LF=$'\r\n'
readonly LIGHT_CYAN="#55FFFF" # "L2 "
readonly DARK_GREY="#555555"  # no length code; and the placeholder
readonly YELLOW="#FFFF55"     # the cursor marker
readonly LIGHT_RED="#FF5555"  # a failure's line

# The song: "L4 o1A+", "L8 o2C ", "L16P16 ", "L8 o2D ", "L8 o2E ".
readonly COMPOSE=("L4 " "o1A+" "L8 " "o2C " "L16" "P16 " "L8 " "o2D " "o2E ")
readonly EXPORTED="\"L4 o1A+L8 o2C L16P16 L8 o2D L8 o2E \"$CR_LF"
# Written from outside: a quoted line of four pieces, one of them hand-written
# (lower case, and octave and length as commands: no length code, so dark
# grey); then an unquoted line, whose item ends at the comma and loses its
# trailing blanks, giving a 6-character piece.
readonly QUOTED="\"L8 o3C L4 o2a O1L2G  L16o2F+\"$CR_LF"
readonly UNQUOTED="  L2 o2E ,L1 o1C $CR_LF"
readonly EXPORTED_AFTER_LOADS="\"L2 o2EL4 o2a O1L2G  L16o2F+L8 o2E \"$CR_LF"
# Entered after the failed load, at slot 6.
readonly LAST_NOTE="o3G "

printf '%s' "$QUOTED" >"$E2E_TMP/quoted.txt"
printf '%s' "$UNQUOTED" >"$E2E_TMP/unquoted.txt"
script=(snap:start "${COMPOSE[@]}" snap:composed "EXPORT SONG"
  "copy:$E2E_TMP/quoted.txt" "LOAD SONG" snap:quoted
  "copy:$E2E_TMP/unquoted.txt" "LOAD SONG" snap:unquoted "EXPORT SONG"
  remove "LOAD SONG" snap:failed "$LAST_NOTE" snap:working)
# In the program's own folder, which the failed load's line names.
[ -n "${EXPECTED_SCREENS:-}" ] && [ -x "$EXPECTED_SCREENS" ] ||
  fail "EXPECTED_SCREENS does not name the tool"
mkdir -p "$E2E_TMP/expected"
"$EXPECTED_SCREENS" "$SONG_FILE" "$E2E_TMP/expected" "${script[@]}" ||
  fail "the expected pictures could not be drawn"
rm -f "$SONG_FILE"
# The failed load's line, as the bottom row's 66 free cells show it.
failed_line="LOAD SONG: $E2E_WORK/song.txt: No such file or directory"
[ ${#failed_line} -le 66 ] || failed_line="${failed_line:0:63}..."

# expect_song_file CONTENT WHAT: "song.txt" holds exactly CONTENT.
expect_song_file() {
  [ -f "$SONG_FILE" ] || fail "$2: no song.txt in the working folder"
  printf '%s' "$1" >"$E2E_TMP/expected-song.txt"
  cmp "$SONG_FILE" "$E2E_TMP/expected-song.txt" ||
    fail "$2: song.txt holds $(od -c "$SONG_FILE" | head -n 5)"
  log "$2: song.txt as expected"
}

start_xvfb 640x480x24
start_zivolo
wait_for_window
wait_for_screen_of start

for caption in "${COMPOSE[@]}"; do
  click_control "$caption"
done
wait_for_screen_of composed
wait_for_tones 4

click_control "EXPORT SONG"
expect_song_file "$EXPORTED" "export"
wait_for_screen_of composed

# Loads over the 5-entry song: the pieces replace slots 1.. and slot 5 stays.
cp "$E2E_TMP/quoted.txt" "$SONG_FILE"
click_control "LOAD SONG"
wait_for_screen_of quoted
screenshot "$E2E_TMP/quoted.png"
expect_cell_colours "$E2E_TMP/quoted.png" 4 5 4 "$DARK_GREY" "slot 3, the hand-written O1L2G"

cp "$E2E_TMP/unquoted.txt" "$SONG_FILE"
click_control "LOAD SONG"
wait_for_screen_of unquoted
screenshot "$E2E_TMP/unquoted.png"
expect_cell_colours "$E2E_TMP/unquoted.png" 2 5 3 "$LIGHT_CYAN" "slot 1, L2 o2E"
expect_song_file "$UNQUOTED" "load"

click_control "EXPORT SONG"
expect_song_file "$EXPORTED_AFTER_LOADS" "export after the loads"

# No file: the grid stays, one line on stderr and one in light red on the
# bottom row until the next click, and clicks still work.
rm "$SONG_FILE"
lines_before=$(wc -l <"$E2E_TMP/zivolo.err")
click_control "LOAD SONG"
wait_for_screen_of failed
screenshot "$E2E_TMP/failed.png"
expect_cell_colours "$E2E_TMP/failed.png" 30 15 ${#failed_line} "$LIGHT_RED" "the failure's line"
if [ ${#failed_line} -lt 66 ]; then
  expect_cell_colours "$E2E_TMP/failed.png" 30 $((15 + ${#failed_line})) $((66 - ${#failed_line})) "" \
    "the row after the failure's line"
fi
convert "$E2E_TMP/expected/unquoted.ppm" -fill black -draw "rectangle 112,464 639,479" \
  "$E2E_TMP/unquoted-without-line.ppm"
convert "$E2E_TMP/expected/failed.ppm" -fill black -draw "rectangle 112,464 639,479" \
  "$E2E_TMP/failed-without-line.ppm"
[ "$(pixels_differing "$E2E_TMP/unquoted-without-line.ppm" "$E2E_TMP/failed-without-line.ppm")" = 0 ] ||
  fail "a failed load changed the picture outside its line"
lines_after=$(wc -l <"$E2E_TMP/zivolo.err")
[ "$lines_after" = $((lines_before + 1)) ] ||
  fail "a failed load wrote $((lines_after - lines_before)) lines on stderr: $(zivolo_stderr)"
log "failed load reported: $(tail -n 1 "$E2E_TMP/zivolo.err")"
[ ! -e "$SONG_FILE" ] || fail "a failed load created song.txt"
click_control "$LAST_NOTE"
wait_for_screen_of working
screenshot "$E2E_TMP/working.png"
expect_cell_colours "$E2E_TMP/working.png" 8 4 4 "$DARK_GREY $YELLOW" "slot 7, the cursor"
wait_for_tones 5
wait_for_silence

# Once through the loaded song, and into the second time: the loaded
# entries keep the settings they make (the hand-written one sets octave 1 and
# the length 2 for itself only, as the next entry sets its own).
click_control "START SONG"
wait_for_tones $((5 + 6 + 1))
click_control "STOP"
wait_for_silence
wait_for_screen_of working markers

readonly LOOP="330:525:75 440:262:37 196:525:75 370:64:9 330:130:18 784:130:18"
# shellcheck disable=SC2086 # the items are words
expect_tones 0 \
  233:64:9+ 262:64:9+ 294:64:9+ 330:64:9+ 784:64:9+ \
  $LOOP 330:525:75 \
  cycle 440:262:37 196:525:75 370:64:9 330:130:18 784:130:18 330:525:75

control_point QUIT
click "$POINT_X" "$POINT_Y"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
[ ! -e "$SONG_FILE" ] || fail "QUIT wrote song.txt"
log "PASS"
