#!/usr/bin/env bash
# Measures the latency from a press on a piano key to the first sample of
# its preview through a real sound server (not a test; figures for notes):
# a private PulseAudio, then a private PipeWire (SDL's pipewire driver),
# each with a null sink whose monitor is recorded, over PRESSES presses
# (default 20).
#
#   ZIVOLO_BIN=build/zivolo AWAIT_POINTER_CYCLE=build/tests/e2e/await_pointer_cycle \
#   EXPECTED_SCREENS=build/tests/e2e/expected_screens ANALYZE_TONES=build/tests/analyze_tones \
#     tests/e2e/measure_server_latency.sh
#
# Both ends are taken with strace -ttt, on the one system clock, as
# measure_cpu.sh takes them through SDL's disk driver:
# - the press: the moment xdotool writes its XTEST button press request to
#   the X server (found by its bytes);
# - the sound: the recorder (parec, pw-record) writes each block of samples
#   to its file as the server hands it over. The preview's first sample s
#   (from the recording) is in the block whose write ends past it; it left
#   the sink at most that write's time less the samples after it in the
#   block, at 48 kHz.
# So the figure is the press to the sample reaching the recorder through the
# sink's monitor: the program's part, the server's and the monitor's
# hand-over (a block, about 10 ms, where the recorder asks for that). The
# block sizes are given with the figures: pw-record hands over 2048 frames
# at a time whatever latency it asks (--latency of the program's 256 frames
# gave the same figures), and the samples after the onset in its block are
# taken off, so the block's size is not counted in.
#
# The first click after a pause: PRESS_PAUSE_SECONDS (a pause, the pointer
# still, before each press, which then comes right after the pointer's first
# move), SINK_SUSPEND_SECONDS=1 (the sink suspends when unused) and
# RECORD_PASSIVELY=1 (a recorder that does not keep the sink awake; under
# PulseAudio PASSIVE_PULSE_RECORDER=build/tests/e2e/passive_pulse_recorder).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sound_servers.sh"
require_tools
command -v strace >/dev/null || fail "strace is not installed"

readonly PRESSES=${PRESSES:-20}
readonly PRESS_KEYS=("o2C " "o2E " "o2G " "o3C " "o3E ")
RECORDER_TRACE=$E2E_TMP/recorder-trace

# The onsets of the previews in $SEGMENTS: each follows the silence waited
# for before its press (a break in the sound, which a loaded machine may
# cause, starts no preview).
preview_onsets() {
  awk -v quiet=$((SAMPLE_RATE_HZ / 10)) '$3 != 0 && silence >= quiet { print $1 }
    { silence = $3 == 0 ? $2 : 0 }' "$SEGMENTS"
}

# wait_for_previews COUNT: until COUNT previews have begun.
wait_for_previews() {
  local deadline
  deadline=$(deadline_after 60)
  while before "$deadline"; do
    analyse_recording
    [ "$(preview_onsets | wc -l)" -ge "$1" ] && return 0
    sleep "$POLL_SECONDS"
  done
  fail "only $(preview_onsets | wc -l) of $1 previews were heard"
}

# measure_presses DRIVER: PRESSES presses through the server started, then
# the figures.
measure_presses() {
  local driver=$1
  start_recording
  [ -n "$XVFB_PID" ] || start_xvfb 640x480x24
  expected_screens snap:start
  start_on_start_screen SDL_AUDIODRIVER="$driver"
  timed_presses "$PRESSES" wait_for_previews "${PRESS_KEYS[@]}"
  kill -TERM "$APP_PID"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "zivolo ended with status $EXIT_STATUS"
  stop_recording
  analyse_recording
  preview_onsets >"$E2E_TMP/onsets.txt"
  if [ "$(wc -l <"$E2E_TMP/onsets.txt")" != "$PRESSES" ]; then
    cat "$SEGMENTS" >&2
    fail "$(wc -l <"$E2E_TMP/onsets.txt") previews for $PRESSES presses"
  fi
  awk -v rate="$SAMPLE_RATE_HZ" -v presses="$PRESSES" \
    -v what="$SOUND_SERVER at $RATE Hz, SDL's ${driver:-chosen} driver" \
    "$AWK_SUMMARY"'
    FNR == 1 { file++ }
    file == 1 { pressAt[++np] = $1; next }
    file == 2 { onset[++no] = $1; next }
    file == 3 && / write\(1,/ && $NF > 0 {
      writeAt[++nw] = $1; total += $NF; endSample[nw] = total / 2; size[nw] = $NF / 2
    }
    END {
      w = 1
      for (i = 1; i <= presses; i++) {
        while (w <= nw && endSample[w] <= onset[i]) w++
        if (w > nw) { print "the trace ends before press " i "'"'"'s sound"; exit 1 }
        latency[i] = 1000 * (writeAt[w] - pressAt[i]) - 1000 * (endSample[w] - 1 - onset[i]) / rate
        block[i] = 1000 * size[w] / rate
      }
      printf "%s: press to first sample at the recorder over %d presses:\n", what, presses
      summary("  latency:             ", latency, presses)
      summary("  the recorder'"'"'s block:", block, presses)
    }' "$E2E_TMP/presses.txt" "$E2E_TMP/onsets.txt" "$RECORDER_TRACE"
}

echo "$(nproc) cores, load $(cut -d ' ' -f 1-3 /proc/loadavg)"
# SERVERS: which to measure (default all three): "pulseaudio" (PulseAudio,
# SDL's pulseaudio driver), "pipewire" (SDL's pipewire driver) and
# "pipewire-pulse" (SDL's pulseaudio driver through PipeWire's PulseAudio
# layer); "pipewire-desktop" is PipeWire with its PulseAudio layer and no
# driver named, as on a desktop, where the program picks the driver. RATE: the sink's rate (and PipeWire's graph's), default 48000;
# the recording is at 48 kHz whatever the sink's.
readonly RATE=${RATE:-48000}
for server in ${SERVERS:-pulseaudio pipewire pipewire-pulse}; do
  case $server in
    pulseaudio) start_pulseaudio "$RATE" 1 s16le && driver=pulseaudio ;;
    pipewire) start_pipewire "$RATE" 1 S16LE && driver=pipewire ;;
    pipewire-pulse) start_pipewire "$RATE" 1 S16LE pulse && driver=pulseaudio ;;
    pipewire-desktop) start_pipewire "$RATE" 1 S16LE pulse && driver="" ;;
    *) fail "no server \"$server\"" ;;
  esac
  measure_presses "$driver"
  stop_sound_servers
done
