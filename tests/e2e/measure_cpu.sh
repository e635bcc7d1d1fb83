#!/usr/bin/env bash
# Measures the real program under a private Xvfb (not a test; figures for
# notes), with SDL's software renderer unless SDL_RENDER_DRIVER says
# otherwise:
#   1. CPU over IDLE_SECONDS untouched seconds right after the start and
#      AFTER_PREVIEW_SECONDS after the last preview, and over PLAY_SECONDS of
#      playback of a song of eight notes (utime + stime from /proc/PID/stat,
#      the program's and the X server's, the program's split by thread);
#   2. the latency from a press on a piano key to the first sample of its
#      preview in the audio stream, over PRESSES presses.
#
#   ZIVOLO_BIN=build/zivolo AWAIT_POINTER_CYCLE=build/tests/e2e/await_pointer_cycle \
#   EXPECTED_SCREENS=build/tests/e2e/expected_screens ANALYZE_TONES=build/tests/analyze_tones \
#   CONTROL_LAYOUT=build/tests/e2e/control_layout \
#     tests/e2e/measure_cpu.sh
#
# How the latency is measured. Both ends are taken with strace -ttt, on the
# one system clock:
# - the press: the moment xdotool writes its XTEST button press request to
#   the X server (found by its bytes), so the server's handling counts in;
# - the sound: SDL's disk audio driver renders one buffer (BUFFER_SAMPLES,
#   240 unless told: what the program asks for), writes it and sleeps its
#   length in whole milliseconds, over and over, on the program's audio thread. The
#   program runs under strace from its start, so buffer n is the render
#   before that thread's sleep n + 1, and that sleep's start is when buffer n
#   goes out; the driver's stdio flushes (4096 bytes, in the render of buffer
#   floor(4096 k / 960) for flush k) confirm the count. The preview's first
#   sample s (from the recording) then goes out at that time plus
#   (s mod BUFFER_SAMPLES) / 48000 s.
# The uncertainty is the time between a render and the sleep call after it
# (a few microseconds), strace's own stops (tens of microseconds each; they
# also stretch the driver's period by a few per cent), and the tone's
# onset as analyze_tones places it (the centre of its first step, within a
# sample or two). The figures come with their parts: the press to the
# program's first X request after it (hiding the pointer: the press has been
# recognised), where the onset lies in its buffer, and the period of the
# buffer the sound waited for. The traced run is a second run of the
# program, so strace costs nothing in the CPU figures.
source "$(dirname "$0")/lib.sh"
require_tools

readonly IDLE_SECONDS=${IDLE_SECONDS:-10}
readonly PLAY_SECONDS=${PLAY_SECONDS:-10}
readonly PRESSES=${PRESSES:-20}
readonly AFTER_PREVIEW_SECONDS=${AFTER_PREVIEW_SECONDS:-5}
readonly CLOCK_TICKS=$(getconf CLK_TCK)
readonly BUFFER_SAMPLES=${BUFFER_SAMPLES:-240} # what the program asks the device for
readonly FLUSH_BYTES=4096
readonly SAMPLE_BYTES=2
export SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-software}
command -v strace >/dev/null || fail "strace is not installed"

readonly SONG=("o2C " "o2D " "o2E " "o2F " "o2G " "o2A " "o2B " "o3C ")
readonly PRESS_KEYS=("o2C " "o2E " "o2G " "o3C " "o3E ")


percent() {
  awk -v t="$1" -v hz="$CLOCK_TICKS" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

# The thread of the program whose name is $2.
thread_named() {
  local task
  for task in /proc/"$1"/task/*; do
    if [ "$(cat "$task/comm" 2>/dev/null)" = "$2" ]; then
      basename "$task"
      return 0
    fi
  done
  return 1
}

# measure_cpu WHAT SECONDS: the CPU of the program, its threads and Xvfb
# over the next SECONDS.
measure_cpu() {
  local what=$1 seconds=$2 audio app_before main_before audio_before server_before
  audio=$(thread_named "$APP_PID" SDLAudioP2) || audio=""
  app_before=$(cpu_ticks "$APP_PID")
  main_before=$(cpu_ticks "/proc/$APP_PID/task/$APP_PID/stat")
  audio_before=0
  [ -z "$audio" ] || audio_before=$(cpu_ticks "/proc/$APP_PID/task/$audio/stat")
  server_before=$(cpu_ticks "$XVFB_PID")
  sleep "$seconds"
  local app=$(($(cpu_ticks "$APP_PID") - app_before))
  local main=$(($(cpu_ticks "/proc/$APP_PID/task/$APP_PID/stat") - main_before))
  # The sound thread ends when the device closes (a few seconds after the
  # last sound): its ticks are then among the others'.
  local sound=0 audio_after sound_text
  if [ -n "$audio" ] && audio_after=$(cpu_ticks "/proc/$APP_PID/task/$audio/stat"); then
    sound=$((audio_after - audio_before))
    sound_text="sound thread $sound"
  elif [ -n "$audio" ]; then
    sound_text="sound thread ended during it"
  else
    sound_text="sound thread 0 (none)"
  fi
  local server=$(($(cpu_ticks "$XVFB_PID") - server_before))
  echo "CPU over $seconds s $what: zivolo $(percent "$app" "$seconds") % ($app ticks of 1/$CLOCK_TICKS s:" \
    "main thread $main, $sound_text, others $((app - main - sound))), Xvfb $(percent "$server" "$seconds") %"
}

# --- CPU: idle, then playing ---------------------------------------------------
start_xvfb 640x480x24
expected_screens snap:start "${SONG[@]}" snap:composed
start_on_start_screen
echo "screen:                 640x480x24, SDL_RENDER_DRIVER=$SDL_RENDER_DRIVER, $(nproc) cores"
measure_cpu "idle" "$IDLE_SECONDS"

for caption in "${SONG[@]}"; do
  click_control "$caption"
done
wait_for_screen_of composed
wait_for_tones ${#SONG[@]}
# The last click was a preview: the program is at rest again.
sleep "$AFTER_PREVIEW_SECONDS"
measure_cpu "idle ${AFTER_PREVIEW_SECONDS} s after a preview" "$IDLE_SECONDS"
click_control "START SONG"
wait_for_tones $((${#SONG[@]} + 1))
measure_cpu "playing ${#SONG[@]} eighth notes in a loop" "$PLAY_SECONDS"
echo "peak resident memory:   $(awk '/^VmHWM:/ { print $2 }' "/proc/$APP_PID/status") KiB (VmHWM)"
click_control "STOP"
kill -INT "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "zivolo ended with status $EXIT_STATUS"

# --- Latency: press to the preview's first sample in the stream ---------------
TRACE=$E2E_TMP/trace
real_zivolo=$ZIVOLO_BIN
ZIVOLO_BIN=$E2E_TMP/traced-zivolo
cat >"$ZIVOLO_BIN" <<EOF
#!/bin/sh
exec strace -f -ff --seccomp-bpf -ttt -e trace=clock_nanosleep,write,writev -o "$TRACE" "$real_zivolo"
EOF
chmod +x "$ZIVOLO_BIN"
: >"$RECORDING"
start_on_start_screen
program=$(pgrep -P "$APP_PID" -x zivolo) || fail "the traced zivolo is not found"
audio=$(thread_named "$program" SDLAudioP2) || fail "no sound thread in zivolo"

timed_presses "$PRESSES" wait_for_tones "${PRESS_KEYS[@]}"
# strace passes no SIGINT on: it goes to the program itself.
kill -INT "$program"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "the traced zivolo ended with status $EXIT_STATUS"
analyse_recording
awk '$3 != 0 { print $1 }' "$SEGMENTS" >"$E2E_TMP/onsets.txt"
[ "$(wc -l <"$E2E_TMP/onsets.txt")" = "$PRESSES" ] ||
  fail "$(wc -l <"$E2E_TMP/onsets.txt") tones for $PRESSES presses"

# Files: the press times, the onsets, the sound thread's and the main
# thread's traces.
awk -v buffer="$BUFFER_SAMPLES" -v flush="$FLUSH_BYTES" -v bytes="$SAMPLE_BYTES" \
  -v rate="$SAMPLE_RATE_HZ" -v presses="$PRESSES" "$AWK_SUMMARY"'
  FNR == 1 { file++ }
  file == 1 { pressAt[++np] = $1; next }
  file == 2 { onset[++no] = $1; next }
  file == 3 && / clock_nanosleep\(/ { sleepAt[++ns] = $1; next }
  file == 3 && / write\(.*= 4096$/ {
    k++
    offset = ns - int(k * flush / (buffer * bytes))
    if (k == 1) first = offset
    else if (offset != first) mismatch++
  }
  file == 4 && / writev\(/ { requestAt[++nr] = $1 }
  END {
    if (k == 0 || mismatch) { print "the sound thread'"'"'s flushes do not fit its sleeps"; exit 1 }
    r = 1
    for (i = 1; i <= presses; i++) {
      n = int(onset[i] / buffer)
      sleepIndex = n + first + 1
      if (sleepIndex > ns) { print "the trace ends before press " i "'"'"'s sound"; exit 1 }
      inBuffer[i] = 1000 * (onset[i] - n * buffer) / rate
      latency[i] = 1000 * (sleepAt[sleepIndex] - pressAt[i]) + inBuffer[i]
      while (r <= nr && requestAt[r] < pressAt[i]) r++
      reaction[i] = r <= nr ? 1000 * (requestAt[r] - pressAt[i]) : 0
      period[i] = 1000 * (sleepAt[sleepIndex] - sleepAt[sleepIndex - 1])
      excess[i] = latency[i] - period[i]
    }
    printf "press to first sample over %d presses (one %d-sample buffer is %.1f ms of sound):\n",
      presses, buffer, 1000 * buffer / rate
    summary("  latency:                     ", latency, presses)
    summary("  press to the program hiding its pointer (its first X request):", reaction, presses)
    summary("  onset within its buffer:     ", inBuffer, presses)
    summary("  the sound thread'"'"'s buffer period:", period, presses)
    summary("  latency less that period:    ", excess, presses)
    printf "  (%d stdio flushes matched the sound thread'"'"'s sleeps, %d sleeps before the first buffer)\n",
      k, first
  }' "$E2E_TMP/presses.txt" "$E2E_TMP/onsets.txt" "$TRACE.$audio" "$TRACE.$program"
