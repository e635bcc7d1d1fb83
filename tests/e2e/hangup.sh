#!/usr/bin/env bash
# SIGHUP (the terminal that started the program closed) ends the program as
# closing its window does: during playback, the window goes and the exit
# status is 0, with nothing on stderr. Started with SIGHUP
# ignored (as nohup does), the program keeps ignoring it and goes on working.
source "$(dirname "$0")/lib.sh"
require_tools

# stderr without the disk audio driver's own two lines.
own_stderr() { grep -v '^CRITICAL: ' "$E2E_TMP/zivolo.err" || true; }

start_xvfb 640x480x24
expected_screens snap:start "L1 " "o2C " "o2G " snap:composed
start_zivolo
wait_for_window
wait_for_screen_of start
for caption in "L1 " "o2C " "o2G "; do click_control "$caption"; done
wait_for_screen_of composed
click_control "START SONG"
wait_for_tones 3
kill -HUP "$APP_PID"
wait_for_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "SIGHUP: exit status $EXIT_STATUS; stderr: $(own_stderr)"
[ -z "$(own_stderr)" ] || fail "SIGHUP: stderr: $(own_stderr)"
[ -z "$(xdotool search --name '^Zivolo$' 2>/dev/null)" ] || fail "SIGHUP: the window stayed"
log "SIGHUP ended the program with 0 during playback"

# Started with SIGHUP ignored.
real_zivolo=$ZIVOLO_BIN
ZIVOLO_BIN=$E2E_TMP/zivolo-ignoring-hangup
printf '#!/bin/sh\nexec env --ignore-signal=HUP "%s"\n' "$real_zivolo" >"$ZIVOLO_BIN"
chmod +x "$ZIVOLO_BIN"
start_zivolo
wait_for_window
wait_for_screen_of start
kill -HUP "$APP_PID"
click_control "L1 "
click_control "o2C "
kill -0 "$APP_PID" 2>/dev/null || fail "an ignored SIGHUP ended the program"
kill -TERM "$APP_PID"
wait_for_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM: exit status $EXIT_STATUS; stderr: $(own_stderr)"
log "PASS"
