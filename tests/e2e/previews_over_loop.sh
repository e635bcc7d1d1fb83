#!/usr/bin/env bash
# Composing while the song plays, clicked as a person would, on an idle
# machine and again pinned to two cores kept busy:
# 1. Keys clicked one after another while a song of sixteenth notes loops:
#    from the loop's first note to its end every tone lasts 64 ticks and every
#    gap 9, previews and playback alike (each within one tick), over at least
#    12 previews in a row: the loop never stumbles.
# 2. With whole notes looping, a key clicked during a note waits for the
#    waiting note's tone to end; a ">>" pressed some 50 ticks after that, in
#    the gap that follows, is taken: playback stops and the entry stepped onto
#    sounds, nothing else.
# 3. A left button already held over the key o2C when the program starts
#    counts as a press: the key's preview sounds and its entry is put.
source "$(dirname "$0")/lib.sh"
require_tools
command -v taskset >/dev/null || fail "taskset is not installed"
command -v python3 >/dev/null || fail "python3 is not installed"

readonly PREVIEW_KEYS=("o1C " "o1D " "o1E " "o1F " "o1G " "o1A " "o1B " "o1C+" "o1D+" "o1F+"
  "o1G+" "o1A+" "o1C " "o1E ")
readonly SAMPLES_PER_TICK=$(ticks_to_samples 1)

# start_loop LENGTH TONES: a fresh program, a song of four notes of LENGTH
# composed (their previews heard out), START SONG, and waits until TONES of
# the loop's tones have begun. LOOP_FROM is then the sample at which the
# loop's first tone begins.
LOOP_FROM=""
start_loop() {
  : >"$RECORDING"
  start_on_start_screen
  local caption before
  for caption in "$1" "o2C " "o2E " "o2G " "o3C "; do
    click_control "$caption"
  done
  wait_for_tones 4
  wait_for_silence 0.3
  analyse_recording
  before=$(tones_heard)
  click_control "START SONG"
  wait_for_tones $((before + $2))
  LOOP_FROM=$(awk -v n="$before" '$3 != 0 && ++seen == n + 1 { print $1; exit }' "$SEGMENTS")
}

# 1. --------------------------------------------------------------------------
short_notes_loop() {
  start_loop "L16" 2
  local caption
  for caption in "${PREVIEW_KEYS[@]}"; do
    click_control "$caption"
  done
  click_control "STOP"
  wait_for_silence
  local from=$LOOP_FROM
  local report
  if ! report=$(awk -v from="$from" -v tick="$SAMPLES_PER_TICK" '
      function abs(x) { return x < 0 ? -x : x }
      $1 < from { next }
      { n++; start[n] = $1; len[n] = $2; hz[n] = $3 }
      END {
        for (i = 1; i < n; i++) {   # the last segment is the closing silence
          want = hz[i] == 0 ? 9 : 64
          if (abs(len[i] - want * tick) > tick) {
            printf "segment at sample %d (%d Hz): %d samples, expected %d ticks\n", start[i], hz[i], len[i], want
            bad = 1
          }
          if (hz[i] != 0) tones++
          if (hz[i] != 0 && hz[i] < 250) low++
        }
        printf "%d tones, %d of them at 131..247 Hz\n", tones, low
        exit bad
      }' "$SEGMENTS"); then
    awk -v from="$from" '$1 >= from' "$SEGMENTS" >&2
    keep_artifact "$RECORDING" "short-notes-audio.raw"
    fail "the loop stumbled: $report"
  fi
  local low=${report##*tones, }
  low=${low%% of*}
  # Every preview sounds at 131..247 Hz, and so do the entries the keys put
  # into the song when playback reaches them.
  [ "$low" -ge ${#PREVIEW_KEYS[@]} ] || fail "only $low low tones for ${#PREVIEW_KEYS[@]} previews"
  log "every tone and gap of the loop exact: $report"
  kill -INT "$APP_PID"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "zivolo ended with status $EXIT_STATUS"
}

# 2. --------------------------------------------------------------------------
# press_at_sample SAMPLE: presses and releases the left button where the
# pointer is when the program has rendered about SAMPLE samples. The disk
# driver writes through a 4096-byte stdio buffer, so the moment the file grows
# past a multiple of 4096 bytes is the moment the render reached that sample
# (within a 240-sample buffer); from the last such moment before the target
# the rest is waited out by the clock. Prints the sample the press was
# aimed at as reached.
press_at_sample() {
  python3 - "$RECORDING" "$1" "$SAMPLE_RATE_HZ" <<'PY'
import os, subprocess, sys, time
path, target, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def size():
    try:
        return os.stat(path).st_size
    except OSError:
        return 0
# Re-synchronised on every flush until a flush lands within 0.3 s of it.
while True:
    flushed = size() // 4096
    while size() // 4096 == flushed:
        time.sleep(0.0005)
    now, at = time.monotonic(), size() // 4096 * 2048
    left = (target - at) / rate
    if left < 0.3:
        break
if left > 0:
    time.sleep(left)
subprocess.run(["xdotool", "mousedown", "1", "mouseup", "1"], check=True)
print(at + int(round((time.monotonic() - now) * rate)))
PY
}

whole_notes_then_step() {
  start_loop "L1 " 1
  # Entry 1 sounds and entry 2 waits: the key's preview queues behind entry 2,
  # whose tone ends 1200 + 1050 ticks after entry 1 began.
  local first=$LOOP_FROM
  control_point "o1A "
  click "$POINT_X" "$POINT_Y"
  control_point ">>"
  local scale
  scale=$(picture_scale)
  xdotool mousemove $(($(picture_left) + POINT_X * scale)) $(($(picture_top) + POINT_Y * scale))
  local ends target pressed
  ends=$(awk -v s="$first" -v t="$SAMPLES_PER_TICK" 'BEGIN { printf "%d", s + (1200 + 1050) * t }')
  target=$(awk -v e="$ends" -v t="$SAMPLES_PER_TICK" 'BEGIN { printf "%d", e + 50 * t }')
  pressed=$(press_at_sample "$target") || fail "the press could not be timed"
  log "\">>\" pressed about $(((pressed - ends) * 10 / ${SAMPLES_PER_TICK%.*} / 10)) ticks after the key's wait should have ended"
  wait_for_silence 1
  # Taken, ">>" stops playback and plays entry 4 (o3C, a whole note), in the
  # foreground mode the preview left. Lost, playback goes on with entry 3.
  # shellcheck disable=SC2046
  expect_tones "$first" 262:1050:150 330:1050:150+ 220:64:9+ 523:1050:150+
  kill -INT "$APP_PID"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "zivolo ended with status $EXIT_STATUS"
}

# 3. --------------------------------------------------------------------------
held_at_start() {
  : >"$RECORDING"
  control_point "o2C "
  local scale
  scale=$(picture_scale)
  xdotool mousemove $(($(picture_left) + POINT_X * scale)) $(($(picture_top) + POINT_Y * scale)) \
    mousedown 1
  start_zivolo
  wait_for_window
  wait_for_tones 1
  xdotool mouseup 1
  wait_for_screen_of held
  wait_for_silence 0.3
  expect_tones 0 262:64:9+
  kill -INT "$APP_PID"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "zivolo ended with status $EXIT_STATUS"
}

run_all() {
  start_xvfb 640x480x24
  expected_screens snap:start "o2C " snap:held
  short_notes_loop
  whole_notes_then_step
  held_at_start
  stop_xvfb
}

log "on the machine as it is"
run_all

# Two cores, each kept busy by a loop of its own, for everything: the X
# server, the program and the clicks.
cores=$(taskset -pc $$ | awk -F': ' '{ print $2 }')
last=$(python3 -c "import os; c = sorted(os.sched_getaffinity(0)); print(f'{c[-2]},{c[-1]}' if len(c) > 1 else c[0])")
log "pinned to cores $last (of $cores), both busy"
taskset -pc "$last" $$ >/dev/null
busy=()
for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done
# The loops go first; the clean-up then ends with the script's own status.
trap 'status=$?; kill "${busy[@]}" 2>/dev/null || true; e2e_cleanup "$status"' EXIT
run_all
log "PASS"
