#!/usr/bin/env bash
# Takes a real screenshot of the program's start screen under a private Xvfb
# at 640 x 480 (not a test; it makes the README's picture):
#
#   ZIVOLO_BIN=build/zivolo tests/e2e/snapshot_start_screen.sh docs/start-screen.png
#
# With START_SCREEN_PPM set, it waits until the screen is exactly the start
# picture; otherwise until two screenshots a second apart agree.
source "$(dirname "$0")/lib.sh"
require_tools
[ $# -eq 1 ] || fail "usage: snapshot_start_screen.sh OUT.png"
out=$1

start_xvfb 640x480x24
start_zivolo
wait_for_window
if [ -n "${START_SCREEN_PPM:-}" ] && [ -x "$START_SCREEN_PPM" ]; then
  "$START_SCREEN_PPM" "$E2E_TMP/start.ppm"
  screen_image_of "$E2E_TMP/start.ppm" "$E2E_TMP/expected.png"
  wait_for_screen "$E2E_TMP/expected.png"
  screenshot "$E2E_TMP/shot.png"
else
  deadline=$(deadline_after 30)
  screenshot "$E2E_TMP/shot.png"
  while sleep 1 && screenshot "$E2E_TMP/next.png" &&
    [ "$(pixels_differing "$E2E_TMP/shot.png" "$E2E_TMP/next.png")" != 0 ]; do
    before "$deadline" || fail "the screen never settled"
    mv "$E2E_TMP/next.png" "$E2E_TMP/shot.png"
  done
fi
# Stripped of time stamps, so the same screen makes the same file.
convert "$E2E_TMP/shot.png" -strip "png:$out"
kill -INT "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "zivolo ended with status $EXIT_STATUS"
log "wrote $out"
