#!/usr/bin/env bash
# Ending the program while a command waits for the music: a key clicked
# while playback sounds a whole note at tempo 32 (7.5 s) waits behind that
# note for its preview, as it should; a close of the window, SIGTERM, SIGHUP
# or SIGINT in that wait ends the program within 200 ms with status 0, as at
# rest, and writes nothing (song.txt stays as it was, no file appears), with
# nothing on stderr.
source "$(dirname "$0")/lib.sh"
require_tools
[ -n "${CLOSE_WINDOW:-}" ] && [ -x "$CLOSE_WINDOW" ] || fail "CLOSE_WINDOW does not name the tool"

readonly LIMIT_MS=200
# stderr without the disk audio driver's own lines.
own_stderr() { grep -v '^CRITICAL: ' "$E2E_TMP/zivolo.err" || true; }
now_ms() { date +%s%3N; }

printf '"T32L1C T32L1D "\r\n' >"$E2E_WORK/song.txt"
cp "$E2E_WORK/song.txt" "$E2E_TMP/song-before.txt"

start_xvfb 640x480x24
expected_screens snap:start
for ending in close SIGTERM SIGHUP SIGINT; do
  start_zivolo
  wait_for_window
  wait_for_screen_of start
  click_control "LOAD SONG"
  click_control "START SONG"
  started=$(now_ms)
  sleep 1  # the first note sounds from the start
  # The preview waits behind the sounding note: its command does not finish.
  control_point "o2E "
  scale=$(picture_scale)
  xdotool mousemove $(($(picture_left) + POINT_X * scale)) $(($(picture_top) + POINT_Y * scale)) \
    mousedown 1 mouseup 1
  sleep 0.5
  waited=$(($(now_ms) - started))
  [ "$waited" -lt 6000 ] || fail "$ending: the note was nearly over before the ending ($waited ms)"
  sent=$(now_ms)
  case $ending in
  close) "$CLOSE_WINDOW" "$WINDOW_ID" ;;
  *) kill "-${ending#SIG}" "$APP_PID" ;;
  esac
  while kill -0 "$APP_PID" 2>/dev/null && [ $(($(now_ms) - sent)) -lt 10000 ]; do sleep 0.01; done
  took=$(($(now_ms) - sent))
  wait_for_exit 1
  log "$ending during the wait: ended after $took ms, status $EXIT_STATUS"
  [ "$EXIT_STATUS" = 0 ] || fail "$ending: exit status $EXIT_STATUS; stderr: $(own_stderr)"
  [ "$took" -le "$LIMIT_MS" ] || fail "$ending: the program took $took ms to end (limit $LIMIT_MS)"
  [ -z "$(own_stderr)" ] || fail "$ending: stderr: $(own_stderr)"
  cmp "$E2E_WORK/song.txt" "$E2E_TMP/song-before.txt" || fail "$ending: song.txt changed"
  [ "$(ls -A "$E2E_WORK")" = song.txt ] || fail "$ending: files written: $(ls -A "$E2E_WORK")"
done
log "PASS"
