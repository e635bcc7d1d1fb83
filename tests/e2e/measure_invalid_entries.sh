#!/usr/bin/env bash
# Measures the real program under a private Xvfb (not a test; figures for
# notes): a song of one short note and 998 entries that queue nothing
# ("T255L64C      ", then "X      " 998 times), loaded and played for
# PLAY_SECONDS. Prints the CPU the program used over that time (utime +
# stime from /proc/PID/stat) and what it wrote to stderr meanwhile, with
# SDL's software renderer unless SDL_RENDER_DRIVER says otherwise.
#
#   ZIVOLO_BIN=build/zivolo AWAIT_POINTER_CYCLE=build/tests/e2e/await_pointer_cycle \
#   EXPECTED_SCREENS=build/tests/e2e/expected_screens tests/e2e/measure_invalid_entries.sh
source "$(dirname "$0")/lib.sh"
require_tools

readonly PLAY_SECONDS=${PLAY_SECONDS:-10}
readonly CLOCK_TICKS=$(getconf CLK_TCK)
export SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software}

{
  printf '"T255L64C      '
  for ((i = 0; i < 998; i++)); do printf 'X      '; done
  printf '"\r\n'
} >"$E2E_WORK/song.txt"

start_xvfb 640x480x24
expected_screens snap:start
start_on_start_screen
click_control "LOAD SONG"
click_control "START SONG"
# Playback has gone once through the song when every entry has been
# reported once.
deadline=$(deadline_after 30)
while [ "$(wc -l <"$E2E_TMP/zivolo.err")" -lt 998 ]; do
  kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended while playing: $(tail -n 3 "$E2E_TMP/zivolo.err")"
  before "$deadline" || fail "playback never reached the end of the song: $(grep -v "^CRITICAL" "$E2E_TMP/zivolo.err" | head -n 3)"
  sleep "$POLL_SECONDS"
done

err=$E2E_TMP/zivolo.err
bytes_before=$(stat -c %s "$err")
lines_before=$(wc -l <"$err")
ticks_before=$(cpu_ticks "$APP_PID")
sleep "$PLAY_SECONDS"
ticks=$(($(cpu_ticks "$APP_PID") - ticks_before))
bytes=$(($(stat -c %s "$err") - bytes_before))
lines=$(($(wc -l <"$err") - lines_before))
recorded=$(recorded_samples)

echo "song: 1 note and 998 entries that queue nothing, $(nproc) cores," \
  "SDL_RENDER_DRIVER=$SDL_RENDER_DRIVER"
awk -v t="$ticks" -v hz="$CLOCK_TICKS" -v s="$PLAY_SECONDS" \
  'BEGIN { printf "CPU over %d s of playback: %.2f s (%.1f %%)\n", s, t / hz, 100 * t / hz / s }'
echo "stderr over those $PLAY_SECONDS s: $bytes bytes, $lines lines;" \
  "since the start: $(stat -c %s "$err") bytes, $(wc -l <"$err") lines"
echo "sound recorded since the start: $recorded samples ($((recorded / SAMPLE_RATE_HZ)) s)"
kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "zivolo ended with status $EXIT_STATUS"
