#!/usr/bin/env bash
# Measures whether previews lose sound through PipeWire on a busy machine
# (not a test; figures for notes): a private PipeWire with WirePlumber and
# a null sink, the program on SDL's pipewire driver, SESSIONS sessions of
# KEYS clicked keys each, with every core but one busy with a busy loop.
# Every preview must be recorded exactly 64 ticks long (within one tick)
# with its 9 silent ticks after it: a shorter tone, or silence inside one,
# is sound lost (a chunk the program did not deliver in time, or the
# recorder did not take). For comparison, the same number of sessions play
# a file of KEYS tones of the preview's length and gap (made with sox)
# through pw-play, on the same server, recorder and load: what is lost
# there is not the program's.
#
# To keep the rest of the machine free, everything (the servers, the X
# server, the program, the recorder and the busy loops) runs on CORES cores
# (default 4, the first of the cores this script may use), CORES - 1 of them
# busy.
#
#   ZIVOLO_BIN=build/zivolo AWAIT_POINTER_CYCLE=build/tests/e2e/await_pointer_cycle \
#   EXPECTED_SCREENS=build/tests/e2e/expected_screens ANALYZE_TONES=build/tests/analyze_tones \
#     tests/e2e/measure_pipewire_load.sh
#
# SERVER=pulseaudio measures through a private PulseAudio instead (the file
# then played with paplay); DRIVER names SDL's driver (default: the
# server's own; "pulseaudio" under PipeWire goes through pipewire-pulse);
# RATE is the sink's (and PipeWire's graph's) rate, default 48000;
# FILE_SESSIONS how many sessions play the file (default SESSIONS).
readonly CORES=${CORES:-4}
if [ -z "${ZIVOLO_LOAD_PINNED:-}" ]; then
  allowed=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
  chosen=()
  IFS=, read -r -a ranges <<<"$allowed"
  for range in "${ranges[@]}"; do
    for ((core = ${range%-*}; core <= ${range#*-}; core++)); do
      [ ${#chosen[@]} -lt "$CORES" ] && chosen+=("$core")
    done
  done
  first=$(IFS=,; echo "${chosen[*]}")
  echo "pinned to cores $first (of $allowed)"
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
  sound_servers_cleanup "$status"
}
trap load_cleanup EXIT

readonly SERVER=${SERVER:-pipewire}
readonly DRIVER=${DRIVER:-$SERVER}
readonly RATE=${RATE:-48000}
readonly FILE_SESSIONS=${FILE_SESSIONS:-$SESSIONS}
case $SERVER in
  pipewire) start_pipewire "$RATE" 1 S16LE "$([ "$DRIVER" = pulseaudio ] && echo pulse)" ;;
  pulseaudio) start_pulseaudio "$RATE" 1 s16le ;;
  *) fail "no server \"$SERVER\"" ;;
esac
echo "$SERVER at $RATE Hz, SDL's $DRIVER driver"
start_xvfb 640x480x24
expected_screens snap:start
# One busy loop on each core but the first of those given, each held to its
# core, so the load is where it is said to be.
cores=()
IFS=, read -r -a ranges <<<"$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)"
for range in "${ranges[@]}"; do
  for ((core = ${range%-*}; core <= ${range#*-}; core++)); do cores+=("$core"); done
done
for core in "${cores[@]:1}"; do
  taskset -c "$core" sh -c 'while :; do :; done' &
  BUSY_PIDS+=($!)
done
echo "cores ${cores[*]} for the run, busy loops on ${cores[*]:1}; $SESSIONS sessions of $KEYS previews"

tick=$(ticks_to_samples 1)
# check_previews: " clean", or what is wrong with the recording's tones.
check_previews() {
  analyse_recording
  awk -v tick="$tick" -v tone="$(ticks_to_samples $PREVIEW_TICKS)" \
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
          printf " tone %d: %.1f ticks, then %.1f silent;", tones, len[i] / tick, after / tick
        }
      }
      if (tones != keys) { printf " %d tones for %d previews;", tones, keys; bad++ }
      printf "%s", bad ? "" : " clean"
    }' "$SEGMENTS"
}

clean=0
for ((session = 1; session <= SESSIONS; session++)); do
  start_recording
  start_on_start_screen SDL_AUDIODRIVER="$DRIVER"
  for ((key = 0; key < KEYS; key++)); do
    click_control "${PRESS_KEYS[$((key % ${#PRESS_KEYS[@]}))]}"
  done
  wait_for_tones "$KEYS"
  wait_for_silence
  kill -TERM "$APP_PID"
  wait_for_exit
  stop_recording
  report=$(check_previews)
  [ "$report" = " clean" ] && clean=$((clean + 1))
  echo "session $session:$report"
done

# The file: KEYS square-wave tones of 262 Hz at the preview's length, each
# followed by 20 ticks of silence.
command -v sox >/dev/null || fail "sox is not installed"
tone_samples=$(printf '%.0f' "$(ticks_to_samples $PREVIEW_TICKS)")
gap_samples=$(printf '%.0f' "$(ticks_to_samples 20)")
parts=()
for ((key = 0; key < KEYS; key++)); do
  sox -n -r "$SAMPLE_RATE_HZ" -b 16 -c 1 "$E2E_TMP/tone-$key.wav" synth "${tone_samples}s" square 262 \
    vol 0.25 pad 0 "${gap_samples}s"
  parts+=("$E2E_TMP/tone-$key.wav")
done
sox "${parts[@]}" "$E2E_TMP/previews.wav"
played_clean=0
for ((session = 1; session <= FILE_SESSIONS; session++)); do
  start_recording
  if [ "$SERVER" = pipewire ]; then
    pw-play --target "$NULL_SINK" "$E2E_TMP/previews.wav" || fail "pw-play failed"
  else
    paplay --device="$NULL_SINK" "$E2E_TMP/previews.wav" || fail "paplay failed"
  fi
  sleep 0.7
  stop_recording
  report=$(check_previews)
  [ "$report" = " clean" ] && played_clean=$((played_clean + 1))
  echo "file session $session:$report"
done
stop_busy
echo "sessions with every preview exactly $PREVIEW_TICKS ticks: the program $clean of $SESSIONS," \
  "the file $played_clean of $FILE_SESSIONS"
