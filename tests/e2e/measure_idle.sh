#!/usr/bin/env bash
# Measures the program at rest under a private Xvfb (not a test; figures for
# notes): time from start to the first frame on screen, CPU used over
# IDLE_SECONDS untouched seconds (the program's and the X server's), the
# wake-ups of every thread of the program over those seconds (voluntary
# context switches), and the peak resident memory. With SETTLE_SECONDS the
# measuring starts that long after the first frame (the sound device sleeps
# after a stretch without sound).
#
#   ZIVOLO_BIN=build/zivolo START_SCREEN_PPM=build/start_screen_ppm CONTROL_LAYOUT=build/tests/e2e/control_layout \
#     [SETTLE_SECONDS=65] tests/e2e/measure_idle.sh [WIDTHxHEIGHTxDEPTH]
#
# The renderer is SDL's software one unless SDL_RENDER_DRIVER says otherwise:
# without a GPU the "accelerated" one is a software GL whose cost says more
# about the machine than about the program.
source "$(dirname "$0")/lib.sh"
require_tools
[ -n "${START_SCREEN_PPM:-}" ] && [ -x "$START_SCREEN_PPM" ] ||
  fail "START_SCREEN_PPM must name the start screen tool: the first frame is recognised by it"

readonly GEOMETRY=${1:-640x480x24}
readonly IDLE_SECONDS=${IDLE_SECONDS:-10}
readonly SETTLE_SECONDS=${SETTLE_SECONDS:-0}
readonly CLOCK_TICKS=$(getconf CLK_TCK)
export SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software}

now_ms() { date +%s%3N; }

start_xvfb "$GEOMETRY"
"$START_SCREEN_PPM" "$E2E_TMP/start.ppm"
screen_image_of "$E2E_TMP/start.ppm" "$E2E_TMP/expected.png"

started=$(now_ms)
start_zivolo
# Polled without a pause: the figure is as fine as one screenshot is quick.
deadline=$(deadline_after 30)
until screenshot "$E2E_TMP/shot.png" &&
  [ "$(pixels_differing "$E2E_TMP/shot.png" "$E2E_TMP/expected.png")" = 0 ]; do
  kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended before its first frame: $(zivolo_stderr)"
  before "$deadline" || fail "the start screen never appeared"
done
first_frame=$(($(now_ms) - started))
sleep "$SETTLE_SECONDS"

# Every thread's name and voluntary context switches, one "tid name count"
# line each.
thread_switches() {
  local task
  for task in /proc/"$APP_PID"/task/*; do
    echo "$(basename "$task") $(tr ' ' '_' <"$task/comm") $(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$task/status")"
  done
}
thread_switches >"$E2E_TMP/switches-before"

app_before=$(cpu_ticks "$APP_PID")
main_before=$(cpu_ticks "/proc/$APP_PID/task/$APP_PID/stat")
server_before=$(cpu_ticks "$XVFB_PID")
sleep "$IDLE_SECONDS"
app_after=$(cpu_ticks "$APP_PID")
main_after=$(cpu_ticks "/proc/$APP_PID/task/$APP_PID/stat")
server_after=$(cpu_ticks "$XVFB_PID")
peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$APP_PID/status")
thread_switches >"$E2E_TMP/switches-after"

percent() { awk -v t="$1" -v hz="$CLOCK_TICKS" -v s="$IDLE_SECONDS" \
  'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

echo "screen:                 $GEOMETRY, SDL_RENDER_DRIVER=$SDL_RENDER_DRIVER, $(nproc) cores"
echo "start to first frame:   ${first_frame} ms (screenshot-polled)"
echo "CPU over ${IDLE_SECONDS} s idle:    zivolo $(percent $((app_after - app_before))) %," \
  "Xvfb $(percent $((server_after - server_before))) % ($((app_after - app_before)) and" \
  "$((server_after - server_before)) ticks of 1/${CLOCK_TICKS} s)"
echo "  of which main thread:  $(percent $((main_after - main_before))) %" \
  "($((main_after - main_before)) ticks; the rest is the sound thread)"
echo "wake-ups over ${IDLE_SECONDS} s (voluntary context switches, after ${SETTLE_SECONDS} s of settling):"
awk 'FNR == NR { before[$1] = $3; next }
  { printf "  thread %s (%s): %d\n", $1, $2, $3 - ($1 in before ? before[$1] : 0); total += $3 - before[$1] }
  END { printf "  all threads: %d\n", total }' "$E2E_TMP/switches-before" "$E2E_TMP/switches-after"
echo "peak resident memory:   ${peak_kib} KiB (VmHWM)"

kill -INT "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "zivolo ended with status $EXIT_STATUS"
