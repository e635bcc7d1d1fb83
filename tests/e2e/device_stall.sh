#!/usr/bin/env bash
# A sound device that does not answer never holds the program. SDL's disk
# driver writes to a FIFO:
# 1. while a song plays, the FIFO's reader stops (SIGSTOP): the driver's
#    write blocks and the callbacks stop. The music goes on by the clock:
#    the playback marker keeps moving at the song's pace, commands still
#    answer at once, and one line on stderr says the device does not answer;
#    when the reader goes on, the sound comes back.
# 2. after the device has slept (its reader saw the end of the stream), the
#    reader is gone, so reopening blocks in the FIFO's open: the first click
#    still redraws at once, its note waits for the opening device (as for a
#    server waking its sink) until the bound of a starting device, and then
#    the line says the device does not answer; from then on clicks redraw at
#    once, a song plays by the clock with its marker on time, and QUIT ends
#    the program with status 0 although the open never returns.
source "$(dirname "$0")/lib.sh"
require_tools
# The FIFO's reader, stopped or not, ends with the test: left stopped, it
# would hold the test's output open.
reader=""
# shellcheck disable=SC2154 # status is set in the trap itself
trap 'status=$?; [ -z "$reader" ] || kill -KILL "$reader" 2>/dev/null || true
  e2e_cleanup "$status"' EXIT

readonly YELLOW="#FFFF55" # the cursor, which follows playback
readonly LINE="zivolo: the audio device does not answer; playing silently until it does"
readonly FIFO=$E2E_TMP/audio.fifo
# Sixteen quarter notes at tempo 120: a slot every 299 ticks (262 sounding,
# 37 of gap), 513.2 ms.
readonly NOTE_TICKS=299
readonly NOTE_MS=$(awk -v t=$NOTE_TICKS -v p=$TICK_PERIODS -v hz=$TICK_CLOCK_HZ \
  'BEGIN { printf "%.3f", t * p * 1000 / hz }')
printf '"L4 o2C L4 o2D L4 o2E L4 o2F L4 o2G L4 o2A L4 o2B L4 o3C L4 o3D L4 o3C L4 o2B L4 o2A L4 o2G L4 o2F L4 o2E L4 o2D "\r\n' \
  >"$E2E_WORK/song.txt"
now_ms() { date +%s%3N; }

# The slot (1..16) the cursor marks, from a screenshot; nothing when no slot
# is marked.
find_marked_slot() {
  local row
  for row in $(seq 2 17); do
    case " $(cell_colours "$1" "$row" 4 1) " in
    *" $YELLOW "*)
      echo $((row - 1))
      return 0
      ;;
    esac
  done
}

marked_slot() {
  local slot
  slot=$(find_marked_slot "$1")
  [ -n "$slot" ] || fail "no slot is marked"
  echo "$slot"
}

# capture NAME: a screenshot in $E2E_TMP/NAME.png; CAPTURE_FROM and
# CAPTURE_TO (ms) are times before and after the X server took it.
CAPTURE_FROM=0
CAPTURE_TO=0
capture() {
  CAPTURE_FROM=$(now_ms)
  xwd -root -silent -out "$E2E_TMP/$1.xwd"
  CAPTURE_TO=$(now_ms)
  convert "xwd:$E2E_TMP/$1.xwd" -alpha off "png:$E2E_TMP/$1.png"
}

# capture_marked NAME: as capture, taken again while no slot is marked, for
# up to two notes. At the loop's end the marker leaves the last slot and
# stands on the first only once the next pass has queued it, which the main
# loop may reach when the last note ends: no marker for that long is playback
# as it is, not a fault.
capture_marked() {
  local until=$(($(now_ms) + 2 * ${NOTE_MS%.*}))
  capture "$1"
  while [ -z "$(find_marked_slot "$E2E_TMP/$1.png")" ] && [ "$(now_ms)" -lt "$until" ]; do
    capture "$1"
  done
}

# expect_marker_pace SLOTS: over SLOTS and a half of the song's notes the
# marker moves as many slots as the notes take, within one. An on-time marker
# moves SLOTS or SLOTS + 1 times in that stretch, whatever the phase, so half
# a slot is left for the pictures' own timing; the time between them is known
# to within the time each took.
expect_marker_pace() {
  local first second from1 to1
  capture_marked pace1
  from1=$CAPTURE_FROM
  to1=$CAPTURE_TO
  sleep "$(awk -v n="$1" -v ms="$NOTE_MS" 'BEGIN { print (n + 0.5) * ms / 1000 }')"
  capture_marked pace2
  first=$(marked_slot "$E2E_TMP/pace1.png")
  second=$(marked_slot "$E2E_TMP/pace2.png")
  local moved=$(((second - first + 16) % 16))
  local shortest=$((CAPTURE_FROM - to1)) longest=$((CAPTURE_TO - from1))
  awk -v moved="$moved" -v shortest="$shortest" -v longest="$longest" -v note="$NOTE_MS" 'BEGIN {
    exit !(moved >= shortest / note - 1 && moved <= longest / note + 1) }' ||
    fail "the marker moved $moved slots ($first to $second) in $shortest to $longest ms"
  log "the marker moved $moved slots in $shortest to $longest ms"
}

# timed_click CAPTION: clicks and fails unless the command has ended (the
# pointer shown again, its picture drawn) within 50 ms of the press. The tool
# clicks and times it itself: on a loaded machine the processes a click from
# the shell starts take longer than that.
timed_click() {
  local took
  control_screen_point "$1"
  took=$("$AWAIT_POINTER_CYCLE" $((30 * E2E_TIME_SCALE)) --click "$SCREEN_X" "$SCREEN_Y") ||
    fail "\"$1\" at ($POINT_X, $POINT_Y): its command never finished"
  log "\"$1\" answered in $took ms"
  [ "$took" -le 50 ] || fail "\"$1\" took $took ms to redraw while the device did not answer"
}

expect_line_once() {
  local deadline
  deadline=$(deadline_after 10)
  until grep -qxF "$LINE" "$E2E_TMP/zivolo.err"; do
    before "$deadline" || fail "no line says that the device does not answer: $(zivolo_stderr)"
    sleep "$POLL_SECONDS"
  done
}

quit_and_check() {
  control_point QUIT
  click "$POINT_X" "$POINT_Y"
  wait_for_exit 5
  [ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
  [ "$(grep -cxF "$LINE" "$E2E_TMP/zivolo.err")" = 1 ] ||
    fail "the line is not there once: $(zivolo_stderr)"
}

start_xvfb 640x480x24
expected_screens snap:start
mkfifo "$FIFO"

# --- 1. The device stops calling back while a song plays ---------------------
cat "$FIFO" >"$RECORDING" &
reader=$!
start_zivolo SDL_DISKAUDIOFILE="$FIFO"
wait_for_window
wait_for_screen_of start
click_control "LOAD SONG"
click_control "START SONG"
wait_for_tones 2
kill -STOP "$reader"
expect_line_once
log "the device stopped answering"
sleep 0.5
expect_marker_pace 6
timed_click "L2 "
timed_click "L8 "
kill -CONT "$reader"
resumed_at=$(recorded_samples)
sleep 2
analyse_recording
[ "$(tones_begun_after "$resumed_at")" -ge 2 ] || fail "no sound after the device answered again"
log "the sound came back"
expect_marker_pace 4
quit_and_check
wait "$reader" || true
log "case 1 passed"

# --- 2. The device blocks when it reopens -------------------------------------
cat "$FIFO" >"$RECORDING" &
reader=$!
start_zivolo SDL_DISKAUDIOFILE="$FIFO"
wait_for_window
wait_for_screen_of start
click_control "L8 " # someone is there: the device opens
# The device sleeps after its quiet stretch: the reader sees the stream end.
deadline=$(deadline_after 30)
while kill -0 "$reader" 2>/dev/null; do
  before "$deadline" || fail "the device never slept"
  sleep "$POLL_SECONDS"
done
log "the device slept; nobody reads the FIFO now"
timed_click "o2C "
expect_line_once
for key in "o2E " "o2G " "o3C " "o2G " "o2E "; do
  timed_click "$key"
  sleep 0.3
done
click_control "LOAD SONG"
click_control "START SONG"
sleep 1
expect_marker_pace 6
timed_click "L4 "
quit_and_check
log "PASS"
