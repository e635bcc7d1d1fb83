#!/usr/bin/env bash
# How fast zivolo-render renders a song against real time, beside sox
# synthesising the same sequence of square-wave tones and silences into a
# WAV file on the same machine (one sox command line, one effects chain per
# tone or silence, concatenated), and beside dd writing a file of the same
# size, the limit of writing the samples at all. All three write into the
# same folder (in memory, /dev/shm, when there is one, so that the disk does
# not decide), 48 kHz mono 16-bit WAV.
#
#   bench/render_vs_sox.sh [BUILD_DIR [ENTRIES [RUNS]]]
#
# BUILD_DIR holds the built zivolo-render (default: build); ENTRIES is the
# song's length (default 1000); each program runs RUNS times (default 3) and
# the fastest run counts. The song is the same every time (a fixed seed).
set -euo pipefail

build=${1:-build}
entries=${2:-1000}
runs=${3:-3}
render=$build/zivolo-render
[ -x "$render" ] || { echo "no zivolo-render in $build" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

readonly PIT_HZ=1193180
readonly CLOCKS_PER_TICK=2048
readonly RATE_HZ=48000
# The speaker's level, about -14 dBFS.
readonly LEVEL=0.2
# The program's keys: octaves 1..3, C .. B (Hz).
readonly -a NOTE_HZ=(131 139 147 156 165 175 185 196 208 220 233 247
  262 277 294 311 330 349 370 392 415 440 466 494
  523 554 587 622 659 699 740 784 831 880 932 988)
readonly -a NOTE_NAMES=("C " "C+" "D " "D+" "E " "F " "F+" "G " "G+" "A " "A+" "B ")
readonly -a LENGTHS=("L1 " "L2 " "L4 " "L8 " "L16")
readonly -a RESTS=("P1  " "P2  " "P4  " "P8  " "P16 ")
# Ticks per length at tempo 120: tone, gap, rest.
readonly -a TONE_TICKS=(1050 525 262 130 64)
readonly -a GAP_TICKS=(150 75 37 18 9)
readonly -a REST_TICKS=(1200 600 300 150 75)

scratch=${TMPDIR:-/tmp}
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/zivolo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds_of() { # TICKS
  awk -v t="$1" -v per="$CLOCKS_PER_TICK" -v pit="$PIT_HZ" 'BEGIN { printf "%.6f", t * per / pit }'
}

# The song, and the same sound as sox effects chains.
RANDOM=1193
song=""
sox_chains=()
total_ticks=0
for ((i = 0; i < entries; i++)); do
  length=$((RANDOM % 5))
  if ((RANDOM % 8 == 0)); then
    song+="${LENGTHS[length]}${RESTS[length]}"
    sox_chains+=(: synth "$(seconds_of "${REST_TICKS[length]}")" sine 0)
    total_ticks=$((total_ticks + REST_TICKS[length]))
  else
    note=$((RANDOM % 36))
    song+="${LENGTHS[length]}o$((note / 12 + 1))${NOTE_NAMES[note % 12]}"
    # The timer's divisor makes the pitch.
    hz=$(awk -v f="${NOTE_HZ[note]}" -v pit="$PIT_HZ" 'BEGIN { printf "%.4f", pit / int(pit / f) }')
    sox_chains+=(: synth "$(seconds_of "${TONE_TICKS[length]}")" square "$hz" vol "$LEVEL")
    sox_chains+=(: synth "$(seconds_of "${GAP_TICKS[length]}")" sine 0)
    total_ticks=$((total_ticks + TONE_TICKS[length] + GAP_TICKS[length]))
  fi
done
printf '"%s"\r\n' "$song" >"$work/song.txt"
sox_chains=("${sox_chains[@]:1}") # no ':' before the first chain
audio_seconds=$(seconds_of "$total_ticks")

# fastest_ms COMMAND...: the fastest of $runs runs, in milliseconds.
fastest_ms() {
  local best="" start elapsed
  for ((run = 0; run < runs; run++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    elapsed=$((($(date +%s%N) - start) / 1000000))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  echo "$best"
}

# Turn by turn, so that a burst of load elsewhere hits all three alike.
render_ms="" sox_ms="" dd_ms=""
best() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
"$render" "$work/song.txt" "$work/render.wav"
bytes=$(stat -c %s "$work/render.wav")
for ((turn = 0; turn < runs; turn++)); do
  runs_before=$runs
  runs=1
  render_ms=$(best "$render_ms" "$(fastest_ms "$render" "$work/song.txt" "$work/render.wav")")
  sox_ms=$(best "$sox_ms" "$(fastest_ms sox -D -n -r "$RATE_HZ" -c 1 -b 16 "$work/sox.wav" "${sox_chains[@]}")")
  # dd as the render writes: in blocks, flushed to the file system at the end.
  dd_ms=$(best "$dd_ms" "$(fastest_ms dd if=/dev/zero of="$work/dd.bin" bs=64K \
    count=$(((bytes + 65535) / 65536)) conv=fsync)")
  rm -f "$work/dd.bin"
  runs=$runs_before
done

awk -v n="$entries" -v audio="$audio_seconds" -v r="$render_ms" -v s="$sox_ms" -v d="$dd_ms" \
  -v bytes="$bytes" -v folder="$scratch" \
  'BEGIN {
  printf "song: %d entries, %.1f s of sound at 48 kHz, %d bytes of WAV, written to %s\n", n, audio, bytes, folder
  printf "zivolo-render: %6d ms, %7.0fx real time\n", r, audio / (r / 1000)
  printf "sox:           %6d ms, %7.0fx real time\n", s, audio / (s / 1000)
  printf "dd:            %6d ms (writing a file of that size)\n", d
  printf "sox takes %.2f times as long as zivolo-render; zivolo-render %.2f times as long as dd\n", s / r, r / d
}'
echo "files: render $(stat -c %s "$work/render.wav") bytes, sox $(stat -c %s "$work/sox.wav") bytes"
