#!/usr/bin/env bash
# The real program's screen at scale 1, pixel for pixel, against pictures
# checked into the tree (tests/e2e/reference/NAME.png): the start screen, a
# song composed with every kind of control, the song after "<<", "<<" and
# "BACK", after "EXPORT SONG" and "CLEAR SONG", and after "LOAD SONG" of what
# was exported. On a mismatch the screenshot is kept beside the test's output
# as NAME-actual.png. A missing reference picture fails the test.
source "$(dirname "$0")/lib.sh"
require_tools

readonly REFERENCES=$(dirname "$0")/reference

# expect_reference NAME: the screen shows reference/NAME.png.
expect_reference() {
  local file=$REFERENCES/$1.png
  [ -f "$file" ] || fail "no reference picture $file"
  wait_for_screen "$file"
  log "screen matches reference/$1.png"
}

start_xvfb 640x480x24
start_zivolo
wait_for_window
expect_reference start
for caption in "L4 " "o2C " "o2E " "L16" "o3G+" "P8  " "L1 " "o1A "; do
  click_control "$caption"
done
expect_reference composed
for caption in "<<" "<<" "BACK"; do
  click_control "$caption"
done
expect_reference erased
click_control "EXPORT SONG"
click_control "CLEAR SONG"
expect_reference cleared
click_control "LOAD SONG"
expect_reference loaded

control_point QUIT
click "$POINT_X" "$POINT_Y"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
log "PASS"
