#!/usr/bin/env bash
# Song files from other editors, loaded by the real program: a song of
# 100,000 entries loads its first 1000 and says on stderr and on the bottom
# row how many it left out; a UTF-8 byte-order mark is passed over; a file
# saved as UTF-16 is refused by name, and so is one without an entry, both
# changing no slot. Each picture is the one the core shows for the same
# files, and each load writes exactly one line on stderr.
source "$(dirname "$0")/lib.sh"
require_tools

readonly SONG_FILE=$E2E_WORK/song.txt
readonly CR_LF=$'\r\n'

# 100,000 entries: 8 notes over and over, unquoted.
awk 'BEGIN { split("o1C o1D o1E o1F o1G o1A o1B o2C", n, " ")
  for (i = 0; i < 100000; i++) printf "L8 %s ", n[i % 8 + 1]; printf "\r\n" }' \
  >"$E2E_TMP/long.txt"
printf '\xEF\xBB\xBF"L4 o2E L4 o2G "\r\n' >"$E2E_TMP/marked.txt"
# "L2 o3C " saved as UTF-16, little-endian, with its mark.
printf '\xFF\xFE"\0L\0002\0 \0o\0003\0C\0 \0"\0\r\0\n\0' >"$E2E_TMP/utf16.txt"
printf '%s' "$CR_LF" >"$E2E_TMP/nothing.txt"

expected_screens snap:start "copy:$E2E_TMP/long.txt" "LOAD SONG" snap:long \
  "copy:$E2E_TMP/marked.txt" "LOAD SONG" snap:marked \
  "copy:$E2E_TMP/utf16.txt" "LOAD SONG" snap:utf16 \
  "copy:$E2E_TMP/nothing.txt" "LOAD SONG" snap:nothing

# load FILE SNAP LINE: song.txt becomes FILE, LOAD SONG shows SNAP and writes
# LINE on stderr ("" for none).
load() {
  cp "$1" "$SONG_FILE"
  local before
  before=$(wc -l <"$E2E_TMP/zivolo.err")
  click_control "LOAD SONG"
  wait_for_screen_of "$2"
  local after
  after=$(wc -l <"$E2E_TMP/zivolo.err")
  if [ -z "$3" ]; then
    [ "$after" = "$before" ] || fail "$2: stderr: $(tail -n 1 "$E2E_TMP/zivolo.err")"
  else
    [ "$after" = $((before + 1)) ] || fail "$2: $((after - before)) lines on stderr"
    [ "$(tail -n 1 "$E2E_TMP/zivolo.err")" = "zivolo: $3" ] ||
      fail "$2: stderr \"$(tail -n 1 "$E2E_TMP/zivolo.err")\", expected \"zivolo: $3\""
    screenshot "$E2E_TMP/$2.png"
    expect_cell_colours "$E2E_TMP/$2.png" 30 15 ${#3} "#FF5555" "$2: the line"
  fi
  log "$2: as expected${3:+: $3}"
}

start_xvfb 640x480x24
start_zivolo
wait_for_window
wait_for_screen_of start
load "$E2E_TMP/long.txt" long "LOAD SONG: song.txt: 99000 entries past slot 1000 not loaded"
load "$E2E_TMP/marked.txt" marked ""
load "$E2E_TMP/utf16.txt" utf16 "LOAD SONG: song.txt: UTF-16 text; save it as UTF-8 or plain text"
load "$E2E_TMP/nothing.txt" nothing "LOAD SONG: no song in song.txt"
kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM: exit status $EXIT_STATUS"
log "PASS"
