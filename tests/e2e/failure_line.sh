#!/usr/bin/env bash
# A failure on the screen: EXPORT SONG into a full disk (a small tmpfs as the
# program's working folder, filled up) shows one line in light red on the
# bottom row after the title, "EXPORT SONG: song.txt: No space left on
# device", pixel for pixel as the core draws it, and nothing else of the
# picture changes; stderr has the same line; the old song.txt is intact.
# After the next click, one that hits no control, the screen is exactly the
# one before the command. Needs root, to mount the small file system.
source "$(dirname "$0")/lib.sh"
require_tools

readonly OLD_SONG="\"L8 o1C \""$'\r\n'
readonly LINE="EXPORT SONG: song.txt: No space left on device"

[ "$(id -u)" -eq 0 ] || fail "needs root to mount a small file system as the full disk"
mount -t tmpfs -o size=64k,mode=0755 zivolo-full-disk "$E2E_WORK" ||
  fail "cannot mount a small tmpfs on $E2E_WORK"
# The disk goes before the rest is cleaned up (lazily: the program may still
# stand in it when a failure ends the test).
# shellcheck disable=SC2154 # status is set in the trap itself
trap 'status=$?; [ -z "$APP_PID" ] || kill -KILL "$APP_PID" 2>/dev/null || true
  umount -l "$E2E_WORK" 2>/dev/null || true; e2e_cleanup "$status"' EXIT

printf '%s' "$OLD_SONG" >"$E2E_WORK/song.txt"
printf '%s' "$OLD_SONG" >"$E2E_TMP/old-song.txt"
dd if=/dev/zero of="$E2E_WORK/filler" bs=4k 2>/dev/null || true
[ "$(df --output=avail "$E2E_WORK" | tail -n 1)" -eq 0 ] || fail "the disk is not full"

# The core, in the same full folder, draws what the screen must show: its own
# export fails the same way.
[ -n "${EXPECTED_SCREENS:-}" ] && [ -x "$EXPECTED_SCREENS" ] ||
  fail "EXPECTED_SCREENS does not name the tool"
mkdir -p "$E2E_TMP/expected"
"$EXPECTED_SCREENS" "$E2E_WORK/song.txt" "$E2E_TMP/expected" snap:start "o2C " "o2E " \
  snap:composed "EXPORT SONG" snap:failed "L4 " snap:after ||
  fail "the expected pictures could not be drawn"
cmp -s "$E2E_TMP/expected/composed.ppm" "$E2E_TMP/expected/after.ppm" ||
  fail "in the core, the picture after the next click is not the one before the command"
! cmp -s "$E2E_TMP/expected/composed.ppm" "$E2E_TMP/expected/failed.ppm" ||
  fail "in the core, the failed export shows nothing"

start_xvfb 640x480x24
start_zivolo
wait_for_window
wait_for_screen_of start
click_control "o2C "
click_control "o2E "
wait_for_screen_of composed
screenshot "$E2E_TMP/before.png"

lines_before=$(wc -l <"$E2E_TMP/zivolo.err")
click_control "EXPORT SONG"
wait_for_screen_of failed
screenshot "$E2E_TMP/failed.png"
keep_artifact "$E2E_TMP/failed.png" "export-into-a-full-disk.png"
expect_cell_colours "$E2E_TMP/failed.png" 30 15 ${#LINE} "#FF5555" "the failure's line"
# Outside the bottom row's free part, the screen is the one before.
scale=$(picture_scale)
mask="rectangle $(($(picture_left) + 112 * scale)),$(($(picture_top) + 464 * scale)) \
$(($(picture_left) + 640 * scale - 1)),$(($(picture_top) + 480 * scale - 1))"
convert "$E2E_TMP/before.png" -fill black -draw "$mask" "png:$E2E_TMP/before-masked.png"
convert "$E2E_TMP/failed.png" -fill black -draw "$mask" "png:$E2E_TMP/failed-masked.png"
[ "$(pixels_differing "$E2E_TMP/before-masked.png" "$E2E_TMP/failed-masked.png")" = 0 ] ||
  fail "the failed export changed the screen outside its line"

lines_after=$(wc -l <"$E2E_TMP/zivolo.err")
[ "$lines_after" = $((lines_before + 1)) ] ||
  fail "the failed export wrote $((lines_after - lines_before)) lines on stderr: $(zivolo_stderr)"
[ "$(tail -n 1 "$E2E_TMP/zivolo.err")" = "zivolo: $LINE" ] ||
  fail "stderr: $(tail -n 1 "$E2E_TMP/zivolo.err")"
cmp -s "$E2E_WORK/song.txt" "$E2E_TMP/old-song.txt" || fail "the old song.txt was not kept"
[ "$(ls -A "$E2E_WORK")" = "$(printf 'filler\nsong.txt')" ] ||
  fail "left behind on the disk: $(ls -A "$E2E_WORK")"
log "failure shown: $LINE"

# The next click, on no control at all (right of the keyboard).
click 560 400
wait_for_screen "$E2E_TMP/before.png"
log "after the next click the screen is the one before the command"

kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM: exit status $EXIT_STATUS"
log "PASS"
