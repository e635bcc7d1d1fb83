#!/usr/bin/env bash
# Measures whether previews lose sound through PipeWire on a busy machine
# (not a test; figures for notes): a private PipeWire with WirePlumber and
# a null sink, the program on SDL's pipewire driver, SESSIONS sessions of
# KEYS clicked keys each, with every core but one busy with a busy loop.
# Every preview must be recorded exactly 64 ticks long (within one tick)
# with its 9 silent ticks after it: a shorter tone, or silence inside one,
# is sound lost (a chunk the program did not deliver in time, or the
# recorder did not take).
#
# To keep the rest of the machine free, everything (the servers, the X
# server, the program, the recorder and the busy loops) runs on CORES cores
# (default 4, the first of the cores this script may use), CORES - 1 of them
# busy.
#
#   ZIVOLO_BIN=build/zivolo AWAIT_POINTER_CYCLE=build/tests/e2e/await_pointer_cycle \
#   EXPECTED_SCREENS=build/tests/e2e/expected_screens ANALYZE_TONES=build/tests/analyze_tones \
#     tests/e2e/measure_pipewire_load.sh
readonly CORES=${CORES:-4}
if [ -z "${ZIVOLO_LOAD_PINNED:-}" ]; then
  cpus=$(taskset -cp $$ | sed 's/.*: //')
  first=$(python3 -c 'import os, sys; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])))' "$CORES")
  echo "pinned to cores $first (of $cpus)"
  exec env ZIVOLO_LOAD_PINNED=1 taskset -c "$first" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sound_servers.sh"
require_tools

readonly SESSIONS=${SESSIONS:-12}
readonly KEYS=${KEYS:-12}
readonly PRESS_KEYS=("o2C " "o2E " "o2G " "o3C " "o3E " "o3G ")
readonly PREVIEW_TICKS=64
readonly PREVIEW_GAP_TICKS=9

BUSY_PIDS=()
stop_busy() {
  local pid
  for pid in "${BUSY_PIDS[@]}"; do end_process "$pid"; done
  BUSY_PIDS=()
}
load_cleanup() {
  local status=$?
  stop_busy
  (exit "$status")
  sound_servers_cleanup
}
trap load_cleanup EXIT

start_pipewire
start_xvfb 640x480x24
expected_screens snap:start
for ((busy = 1; busy < $(nproc); busy++)); do
  sh -c 'while :; do :; done' &
  BUSY_PIDS+=($!)
done
echo "$(nproc) cores for the run, ${#BUSY_PIDS[@]} busy loops; $SESSIONS sessions of $KEYS previews"

tick=$(ticks_to_samples 1)
clean=0
for ((session = 1; session <= SESSIONS; session++)); do
  start_recording
  start_zivolo SDL_AUDIODRIVER=pipewire
  wait_for_window
  wait_for_screen_of start
  for ((key = 0; key < KEYS; key++)); do
    click_control "${PRESS_KEYS[$((key % ${#PRESS_KEYS[@]}))]}"
  done
  wait_for_tones "$KEYS"
  wait_for_silence
  kill -TERM "$APP_PID"
  wait_for_exit
  stop_recording
  analyse_recording
  # Every tone and the silence after it, against the preview's ticks.
  report=$(awk -v tick="$tick" -v tone="$(ticks_to_samples $PREVIEW_TICKS)" \
    -v gap="$(ticks_to_samples $PREVIEW_GAP_TICKS)" -v keys="$KEYS" '
    function abs(x) { return x < 0 ? -x : x }
    { start[NR] = $1; len[NR] = $2; freq[NR] = $3 }
    END {
      for (i = 1; i <= NR; i++) {
        if (freq[i] == 0) continue
        tones++
        after = (i < NR && freq[i + 1] == 0) ? len[i + 1] : 0
        if (abs(len[i] - tone) > tick || after < gap - tick) {
          bad++
          printf " tone %d: %.1f ticks, then %.1f silent;", tones, len[i] / tick * 1, after / tick
        }
      }
      if (tones != keys) { printf " %d tones for %d previews;", tones, keys; bad++ }
      printf "%s", bad ? "" : " clean"
    }' "$SEGMENTS")
  [ "$report" = " clean" ] && clean=$((clean + 1))
  echo "session $session:$report"
done
stop_busy
echo "sessions with every preview exactly $PREVIEW_TICKS ticks: $clean of $SESSIONS"
