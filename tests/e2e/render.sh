#!/usr/bin/env bash
# zivolo-render as a user runs it: a ten-minute WAV whose every tone and gap
# starts and ends on exactly the sample the tick gives, at the entries'
# pitches, in order; the other formats and rates; the check listing; and
# every kind of bad input, each with its message and exit status, never
# leaving a half-written file or replacing a good one. Needs no display.
#
# Finds the programs through the environment:
#   ZIVOLO_RENDER     zivolo-render (else beside ZIVOLO_BIN)
#   SOUND_FILE_TONES  the tool that lists the tones of a sound file
set -euo pipefail

RENDER=${ZIVOLO_RENDER:-$(dirname "${ZIVOLO_BIN:-.}")/zivolo-render}
TONES=${SOUND_FILE_TONES:-$(dirname "$RENDER")/sound_file_tones}
readonly RENDER TONES
readonly PIT_HZ=1193180
readonly CLOCKS_PER_TICK=2048
readonly DEADLINE_SECONDS=60

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-render-e2e.XXXXXX")
readonly WORK
RENDER_PID=""
FULL_MOUNT=""
cleanup() {
  local status=$?
  if [ -n "$FULL_MOUNT" ]; then umount "$FULL_MOUNT" 2>/dev/null || true; fi
  if [ -n "$RENDER_PID" ] && kill -0 "$RENDER_PID" 2>/dev/null; then
    kill -KILL "$RENDER_PID" 2>/dev/null || true
  fi
  chmod -R u+rwx "$WORK" 2>/dev/null || true
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT

log() { echo "[$(date +%T.%3N)] $*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}

[ -x "$RENDER" ] || fail "zivolo-render not found at $RENDER (set ZIVOLO_RENDER)"
[ -x "$TONES" ] || fail "sound_file_tones not found at $TONES (set SOUND_FILE_TONES)"
cd "$WORK"

# run ARGS...: runs zivolo-render; sets STATUS, OUT and ERR.
run() {
  STATUS=0
  "$RENDER" "$@" >"$WORK/stdout" 2>"$WORK/stderr" || STATUS=$?
  OUT=$(cat "$WORK/stdout")
  ERR=$(cat "$WORK/stderr")
}

# expect STATUS ERR WHAT: the last run ended with that status and stderr.
expect() {
  local status=$1 err=$2 what=$3
  [ "$STATUS" = "$status" ] || fail "$what: exit status $STATUS, expected $status; stderr: $ERR"
  [ "$ERR" = "$err" ] || fail "$what: stderr '$ERR', expected '$err'"
  log "$what: status $STATUS"
}

# The song file EXPORT SONG writes for these entries.
song_file() {
  local IFS=
  printf '"%s"\r\n' "$*"
}

# no_temporaries WHAT: nothing hidden was left in the work folder.
no_temporaries() {
  local left
  left=$(find "$WORK" -mindepth 1 -name '.*' | head -n 5)
  [ -z "$left" ] || fail "$1: left behind: $left"
}

# --- Timing and pitch over ten minutes ----------------------------------------
# One pass of the song: entry, tone ticks, gap ticks, frequency (0: a rest).
readonly -a ENTRIES=("L8 o2C " "L16o3B " "L4 P4  " "L2 o2A " "L8 o1C+" "L16P16 " "L1 o3F+")
readonly SCHEDULE="130 18 262
64 9 988
300 0 0
525 75 440
130 18 139
75 0 0
1050 150 740"
song_file "${ENTRIES[@]}" >song.txt
pass_ticks=$(awk '{ t += $1 + $2 } END { print t }' <<<"$SCHEDULE")
# Enough passes for ten minutes.
loops=$(((600 * PIT_HZ / CLOCKS_PER_TICK) / pass_ticks + 1))

check_timing() { # RATE FILE LOOPS
  local rate=$1 file=$2 passes=$3
  "$TONES" "$file" >"$WORK/tones" || fail "$file: cannot be read back"
  awk -v rate="$rate" -v passes="$passes" -v pit="$PIT_HZ" -v per="$CLOCKS_PER_TICK" \
    -v schedule="$SCHEDULE" '
    function sample(tick) { return int(tick * per * rate / pit) }
    BEGIN {
      steps = split(schedule, lines, "\n")
      # The first tick heard after the start: the speaker is 15 samples late.
      first = 0
      while (sample(first) < 15) first++
      tick = first
      n = 0
      for (p = 0; p < passes; p++) {
        for (s = 1; s <= steps; s++) {
          split(lines[s], f, " ")
          if (f[3] > 0) {
            n++
            start[n] = sample(tick)
            len[n] = sample(tick + f[1]) - sample(tick)
            divisor = int(pit / f[3])
            hz[n] = pit / divisor
          }
          tick += f[1] + f[2]
        }
      }
      end_of_music = sample(tick)
    }
    NR == 1 { frames = $4; next }
    $3 != 0 {
      found++
      if (found > n) { print "an extra tone at sample " $1; bad = 1; exit }
      if ($1 != start[found] || $2 != len[found]) {
        print "tone " found ": samples " $1 " +" $2 ", expected " start[found] " +" len[found]
        bad = 1; exit
      }
      if ($3 < 0 || ($3 - hz[found]) ^ 2 > (hz[found] / 1000) ^ 2) {
        print "tone " found ": " $3 " Hz, expected " hz[found]
        bad = 1; exit
      }
    }
    END {
      if (bad) exit 1
      if (found != n) { print found " tones, expected " n; exit 1 }
      if (frames < end_of_music) { print "the file ends before the music"; exit 1 }
      print n " tones on their samples, the last at " start[n] " of " frames
    }' "$WORK/tones" >"$WORK/timing" || fail "$file at $rate Hz: $(cat "$WORK/timing")"
  log "$file: $(cat "$WORK/timing")"
}

started=$(date +%s%N)
run --loops "$loops" song.txt ten.wav
finished=$(date +%s%N)
expect 0 "" "a ten-minute render"
check_timing 48000 ten.wav "$loops"
log "ten minutes rendered in $(((finished - started) / 1000000)) ms"
no_temporaries "a render"

# --- Formats and rates --------------------------------------------------------
run --rate 44100 --loops 2 song.txt short.flac
expect 0 "" "FLAC at 44100 Hz"
[ "$(head -c 4 short.flac)" = "fLaC" ] || fail "short.flac is not FLAC"
check_timing 44100 short.flac 2
run song.txt short.ogg
expect 0 "" "Ogg Vorbis"
[ "$(head -c 4 short.ogg)" = "OggS" ] || fail "short.ogg is not Ogg"
run song.txt SHORT.OGA
expect 0 "" "Ogg Vorbis by an upper-case .oga"
[ "$(head -c 4 SHORT.OGA)" = "OggS" ] || fail "SHORT.OGA is not Ogg"
for rate in 8000 192000; do
  run --rate "$rate" song.txt "rate$rate.wav"
  expect 0 "" "WAV at $rate Hz"
  [ "$(head -c 4 "rate$rate.wav")" = "RIFF" ] || fail "rate$rate.wav is not WAV"
  "$TONES" "rate$rate.wav" | head -n 1 | grep -q "^rate $rate " || fail "rate$rate.wav: wrong rate"
done
check_timing 8000 rate8000.wav 1
check_timing 192000 rate192000.wav 1

# --- Standard output ------------------------------------------------------------
# What a pipe gets is what the file holds, byte for byte (the WAV header has
# the length worked out beforehand); a reader at the other end takes it.
for format in wav mid; do
  run --format "$format" song.txt "file.$format"
  expect 0 "" "--format $format to a file"
  STATUS=0
  "$RENDER" song.txt - --format "$format" 2>"$WORK/stderr" | cat >"piped.$format" || STATUS=$?
  ERR=$(cat "$WORK/stderr")
  expect 0 "" "$format to standard output through a pipe"
  cmp -s "file.$format" "piped.$format" || fail "$format: the pipe's bytes differ from the file's"
done
check_timing 48000 piped.wav 1
for bits in 24 32f; do
  "$RENDER" --bits "$bits" song.txt "file$bits.wav" || fail "--bits $bits to a file"
  "$RENDER" --bits "$bits" --format wav song.txt - | cat >"piped$bits.wav" || fail "--bits $bits to a pipe"
  cmp -s "file$bits.wav" "piped$bits.wav" || fail "--bits $bits: the pipe's bytes differ"
done
"$RENDER" --format flac song.txt - 2>"$WORK/stderr" | cat >piped.flac || fail "FLAC to a pipe: $(cat "$WORK/stderr")"
[ "$(head -c 4 piped.flac)" = "fLaC" ] || fail "piped.flac is not FLAC"
"$TONES" piped.flac >"$WORK/piped-tones" || fail "piped.flac cannot be read back"
"$TONES" piped.wav >"$WORK/file-tones" || fail "piped.wav cannot be read back"
# The same tones and silences; only the first line's frame count, unknown
# to a piped FLAC stream, may differ.
[ "$(tail -n +2 "$WORK/piped-tones")" = "$(tail -n +2 "$WORK/file-tones")" ] ||
  fail "piped FLAC: other tones than the WAV"
if command -v sox >/dev/null; then
  "$RENDER" --format wav song.txt - | sox -q -t wav - -n stat 2>"$WORK/sox-stat" ||
    fail "sox could not read the WAV stream"
  grep -q "^Length (seconds)" "$WORK/sox-stat" || fail "sox: $(cat "$WORK/sox-stat")"
fi
no_temporaries "renders to standard output"
log "standard output: WAV (16, 24, 32f), MIDI and FLAC through a pipe"

# --- A WAV longer than 4 GiB is refused before any work ---------------------------
# A whole note at T32 lasts 4499 ticks; 6000 times through is 12.9 hours.
song_file "T32L1C " >long.txt
started=$(date +%s%N)
run --loops 6000 long.txt long.wav
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
expect 1 "zivolo-render: long.wav: too long for a WAV file (over 4 GiB); write .flac instead" \
  "a 12.9-hour WAV"
[ ! -e long.wav ] || fail "a refused WAV left long.wav"
no_temporaries "a refused WAV"
log "a 12.9-hour WAV refused in $elapsed_ms ms"
STATUS=0
"$RENDER" --loops 6000 --format wav long.txt - >"$WORK/long-stdout" 2>"$WORK/stderr" || STATUS=$?
ERR=$(cat "$WORK/stderr")
expect 1 "zivolo-render: standard output: too long for a WAV file (over 4 GiB); write .flac instead" \
  "a 12.9-hour WAV to standard output"
[ ! -s "$WORK/long-stdout" ] || fail "a refused WAV stream wrote $(stat -c %s "$WORK/long-stdout") bytes"
run --loops 5000 --check long.txt
[ "$STATUS" = 2 ] || fail "--check with --loops: status $STATUS"

# --- Any render longer than the limit is refused before any work -------------------
# 100000 times through is 214.5 hours: too long for every format.
for out in long.flac long.ogg long.mid; do
  started=$(date +%s%N)
  run --loops 100000 long.txt "$out"
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  expect 1 "zivolo-render: $out: the render would last 214:30:19 of sound, more than the limit of 24 hours (--max-hours)" \
    "a 214-hour render to $out"
  [ ! -e "$out" ] || fail "a refused render left $out"
  log "a 214-hour render to $out refused in $elapsed_ms ms"
done
run --loops 1000 --max-hours 2 long.txt long.flac
expect 1 "zivolo-render: long.flac: the render would last 2:08:43 of sound, more than the limit of 2 hours (--max-hours)" \
  "a render over --max-hours 2"
no_temporaries "refused renders"

# A song that queues nothing lasts no longer for a million loops, and takes
# no longer to render: the tail alone, the same bytes as once through.
song_file "T200   " "MN     " >silent.txt
run silent.txt silent-once.wav
expect 0 "" "a song that queues nothing, once"
started=$(date +%s%N)
run --loops 1000000 silent.txt silent-million.wav
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
expect 0 "" "a song that queues nothing, a million times"
cmp -s silent-once.wav silent-million.wav || fail "a million rounds of nothing differ from one"
log "a million rounds of a song that queues nothing rendered in $elapsed_ms ms"

# --- Melodies in and out ------------------------------------------------------------
# A ring tone becomes a song.txt as the program writes one, whose entries are
# all valid, and comes back as the same ring tone.
readonly TUNE="d=4,o=5,b=225:8e6,8d6,f#,g#,8c#6,8b,d,e,8b,8a,c#,e,2a"
printf 'buzz:%s\n' "$TUNE" >buzz.rtttl
run buzz.rtttl buzz.txt
# b=225 is T231.7 of the player's; the tempos near it that keep time to
# 14 ms take one tempo entry more than the first.
expect 0 "zivolo-render: buzz.rtttl: 1 tempo entry added to keep the ring tone's time: every note starts within 14 ms of it" \
  "a ring tone to song.txt"
[ "$(head -c 3 buzz.txt)" = '"T2' ] || fail "buzz.txt: $(cat -v buzz.txt)"
[ "$(head -c 22 buzz.txt | tail -c 14)" = 'L8 o4E L8 o4D ' ] || fail "buzz.txt: $(cat -v buzz.txt)"
[ "$(tail -c 3 buzz.txt | od -An -c | tr -d ' ')" = '"\r\n' ] || fail "buzz.txt does not end as a song file"
run --check buzz.txt
expect 0 "" "--check of the imported song"
[ "$OUT" = "15 entries, all valid" ] || fail "--check buzz.txt: $OUT"
run buzz.txt - --format rtttl
expect 0 "" "the song as RTTTL on standard output (the buzzer example)"
[ "$OUT" = "buzz:$TUNE" ] || fail "RTTTL round trip: '$OUT'"
run --format RTX buzz.txt buzz-again.txt.rtx
expect 0 "" "RTTTL to a file by --format"
# Named as the strict readers take it: letters and digits, at most 10.
[ "$(cat buzz-again.txt.rtx)" = "buzzagaint:$TUNE" ] || fail "buzz-again.txt.rtx: $(cat buzz-again.txt.rtx)"
run --from rtttl buzz-again.txt.rtx buzz.wav
expect 0 "zivolo-render: buzz-again.txt.rtx: 1 tempo entry added to keep the ring tone's time: every note starts within 14 ms of it" \
  "a ring tone rendered to sound, by --from"
[ "$(head -c 4 buzz.wav)" = "RIFF" ] || fail "buzz.wav is not WAV"

# The tone table: the song's first tone, o2C for an eighth at T120, by hand:
# 130 ticks, divisor floor(1193180 / 262) = 4554, 1193180 / 4554 Hz, 223 ms.
# The silences between tones are lines of divisor 0.
run song.txt tones.csv
expect 0 "" "the tone table"
tones_in() { tail -n +2 "$1" | awk -F, '$3 != 0' | wc -l; }
[ "$(sed -n 1p tones.csv)" = "start_tick,length_ticks,timer_divisor,hz,start_ms,length_ms" ] || fail "tones.csv header: $(head -n 1 tones.csv)"
[ "$(sed -n 2p tones.csv)" = "0,130,4554,262.007,0,223" ] || fail "tones.csv: $(sed -n 2p tones.csv)"
[ "$(tones_in tones.csv)" = 5 ] || fail "tones.csv: $(tones_in tones.csv) tones for 5"
"$RENDER" --loops 3 song.txt - --format csv >piped.csv || fail "the tone table to standard output"
[ "$(tones_in piped.csv)" = 15 ] || fail "piped.csv: $(tones_in piped.csv) tones for 15"

# A MIDI file written by python3-mido: a melody on channel 1 over a bass on
# channel 2 and drums on channel 10; the highest voice by default, the bass
# by --channel or --track.
/usr/bin/python3 - <<'PY' || fail "python3-mido (Debian's /usr/bin/python3) must write the MIDI fixture"
import mido
midi = mido.MidiFile(type=1, ticks_per_beat=480)
for channel, notes in ((0, [72, 74, 76]), (1, [48, 50, 52]), (9, [36, 38, 36])):
    track = mido.MidiTrack()
    midi.tracks.append(track)
    for note in notes:
        track.append(mido.Message('note_on', channel=channel, note=note, velocity=90, time=0))
        track.append(mido.Message('note_off', channel=channel, note=note, velocity=0, time=480))
midi.save('tune.mid')
PY
# The divisors of the tones, as Hz rounded to whole numbers.
tone_hz() { tail -n +2 "$1" | awk -F, '$3 != 0 { printf "%d ", $4 + 0.5 }'; }
run tune.mid tune.txt
expect 0 "zivolo-render: tune.mid: 3 notes of the percussion channel 10 left out
zivolo-render: tune.mid: one voice: where notes sound together, only the highest is kept" \
  "a MIDI file to song.txt, with what was left out"
"$RENDER" tune.txt tune.csv || fail "tune.txt to the tone table"
[ "$(tone_hz tune.csv)" = "523 587 659 " ] || fail "the MIDI melody: $(tone_hz tune.csv)"
for choice in "--channel 2" "--track 2"; do
  # shellcheck disable=SC2086 # the choice is two words
  "$RENDER" $choice tune.mid - --format csv >bass.csv 2>/dev/null || fail "$choice: the tone table"
  [ "$(tone_hz bass.csv)" = "131 147 165 " ] || fail "the MIDI bass by $choice: $(tone_hz bass.csv)"
done
run --track 9 tune.mid none.txt
[ "$STATUS" = 1 ] || fail "--track 9 of a file of 3 tracks: status $STATUS"
log "--track 9 of three: $ERR"

# Bad input: one line, nothing written; a huge file is not read.
head -c 64 "$RENDER" >junk.mid
run junk.mid junk.txt
[ "$STATUS" = 1 ] && [[ "$ERR" == "zivolo-render: junk.mid: MIDI: "* ]] || fail "junk.mid: $STATUS '$ERR'"
[ "$(wc -l <"$WORK/stderr")" = 1 ] || fail "junk.mid: more than one line"
truncate -s 1G huge.mid
started=$(date +%s%N)
run huge.mid huge.txt
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
expect 1 "zivolo-render: huge.mid: too large to be read as MIDI (over 16 MiB)" "a 1 GiB MIDI file"
log "a 1 GiB MIDI file refused in $elapsed_ms ms"
printf 'odd:d=4,o=5,b=120:c,$,e\n' >odd.rtttl
run odd.rtttl odd.txt
[ "$STATUS" = 1 ] && [[ "$ERR" == "zivolo-render: odd.rtttl: RTTTL: "* ]] || fail "odd.rtttl: $STATUS '$ERR'"
log "a stray character: $ERR"
[ ! -e junk.txt ] && [ ! -e huge.txt ] && [ ! -e odd.txt ] && [ ! -e none.txt ] || fail "bad input wrote a file"
rm -f huge.mid
run buzz.txt - --format txt
expect 2 "zivolo-render: song.txt output cannot go to standard output
Try 'zivolo-render --help' for more information." "song.txt to standard output"
no_temporaries "conversions"

# --- Help, version, usage errors ------------------------------------------------
run --help
expect 0 "" "--help"
[[ "$OUT" == "Usage: zivolo-render [--loops N] [--rate HZ] [--bits 16|24|32f] SONG OUT"* ]] ||
  fail "--help: $OUT"
run --version
expect 0 "" "--version"
# The version project() declares, read from the source, not from the program.
version=$(sed -n 's/^project(zivolo VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$version" ] && [ "$OUT" = "zivolo-render $version" ] || fail "--version: $OUT, project $version"

readonly TRY="Try 'zivolo-render --help' for more information."
run
expect 2 "zivolo-render: missing SONG and OUT
$TRY" "no arguments"
run song.txt
expect 2 "zivolo-render: missing OUT
$TRY" "no OUT"
run --fast song.txt out.wav
expect 2 "zivolo-render: unknown option '--fast'
$TRY" "an unknown option"
run --loops two song.txt out.wav
expect 2 "zivolo-render: option '--loops': 'two' is not a whole number from 1 to 1000000
$TRY" "a bad number of loops"
run --rate 7999 song.txt out.wav
expect 2 "zivolo-render: option '--rate': '7999' is not a whole number from 8000 to 192000
$TRY" "a rate too low"
run song.txt out.mp3
expect 2 "zivolo-render: out.mp3: unknown output extension (known: .wav, .flac, .ogg, .oga, .mid, .midi, .csv, .txt, .rtttl, .rtx, .h)
$TRY" "an unknown output extension"
run song.txt -
expect 2 "zivolo-render: '-' (standard output) needs --format wav, flac, ogg, mid, csv, rtttl or h
$TRY" "standard output without --format"
run --bits 24 song.txt out.ogg
expect 2 "zivolo-render: '--bits' goes with WAV and FLAC only
$TRY" "--bits with Ogg"
run --bits 32f song.txt out.flac
expect 2 "zivolo-render: FLAC takes '--bits' 16 or 24
$TRY" "float FLAC"
[ ! -e out.ogg ] && [ ! -e out.flac ] || fail "a usage error created a file"
[ ! -e out.mp3 ] || fail "out.mp3 was created"

# --- Bad input files -------------------------------------------------------------
printf 'old sound' >keep.wav
run missing.txt keep.wav
expect 1 "zivolo-render: missing.txt: No such file or directory" "a missing song"
[ "$(cat keep.wav)" = "old sound" ] || fail "a missing song replaced keep.wav"

mkdir folder
run folder keep.wav
expect 1 "zivolo-render: folder: Is a directory" "a folder as the song"

: >empty.txt
run empty.txt keep.wav
expect 1 "zivolo-render: empty.txt: file is empty" "an empty song file"
run --check empty.txt
expect 1 "zivolo-render: empty.txt: file is empty" "--check of an empty song file"

printf '""\r\n' >nothing.txt
run nothing.txt keep.wav
expect 1 "zivolo-render: nothing.txt: the song has no entries" "a song without entries"
[ "$(cat keep.wav)" = "old sound" ] || fail "a failed render replaced keep.wav"

if [ "$(id -u)" -ne 0 ]; then
  cp song.txt locked.txt
  chmod 000 locked.txt
  run locked.txt keep.wav
  expect 1 "zivolo-render: locked.txt: Permission denied" "an unreadable song"
fi

# Garbage text: bytes of every value a text may hold but those that would
# end the text item early (a file holding others is not taken for a song),
# cut into 2000 lines, so that it fills all 1000 slots with entries that are
# almost all invalid, and has more. (Made here rather than taken from a
# program file, whose line count changes with every build.) A line for what
# the load left out, then one summary line, not one line per entry.
LC_ALL=C awk 'BEGIN { for (i = 0; i < 20000; i++) { b = (i * 37 + 11) % 256; if (i % 10 == 9) b = 10;
             if (b == 44 || b == 13 || b == 34) b = 65;
             if (b == 127 || (b < 32 && !(b >= 7 && b <= 13) && b != 26 && b != 27)) b = 66;
             printf "%c", b } }' </dev/null |
  LC_ALL=C tr -d ',\r"' >garbage.txt
run --loops 3 garbage.txt garbage.wav
[ "$STATUS" = 0 ] || fail "garbage: exit status $STATUS; stderr: $ERR"
[ "$(wc -l <"$WORK/stderr")" = 2 ] || fail "garbage: $(wc -l <"$WORK/stderr") lines on stderr"
[[ "$(head -n 1 "$WORK/stderr")" =~ ^zivolo-render:\ garbage.txt:\ [0-9]+\ entries\ past\ slot\ 1000\ not\ loaded$ ]] ||
  fail "garbage: stderr '$(head -n 1 "$WORK/stderr")'"
ERR=$(tail -n 1 "$WORK/stderr")
[[ "$ERR" =~ ^zivolo-render:\ garbage.txt:\ [0-9]+\ entries\ were\ not\ valid\ music\ strings\ and\ were\ played\ only\ up\ to\ their\ fault\ \(see\ --check\)$ ]] ||
  fail "garbage: stderr '$ERR'"
[ "$(head -c 4 garbage.wav)" = "RIFF" ] || fail "garbage.wav was not written"
log "garbage: $ERR"
invalid=${ERR#zivolo-render: garbage.txt: }
invalid=${invalid%% *}
run --check garbage.txt
[ "$STATUS" = 1 ] || fail "--check garbage: exit status $STATUS"
[ "$(wc -l <"$WORK/stdout")" = $((invalid + 1)) ] ||
  fail "--check garbage: $(wc -l <"$WORK/stdout") lines for $invalid invalid entries"
[[ "$(tail -n 1 "$WORK/stdout")" == "$invalid of 1000 entries are not valid music strings" ]] ||
  fail "--check garbage: $(tail -n 1 "$WORK/stdout")"
[[ "$(head -n 1 "$WORK/stdout")" =~ ^slot\ [0-9]+:\ \"[^\"]*\"\ at\ index\ [0-6]:\ .+$ ]] ||
  fail "--check garbage: $(head -n 1 "$WORK/stdout")"
log "--check garbage: $invalid lines and the summary"

# --- Check of a readable song ------------------------------------------------------
song_file "L8 o2C " "L8 o9C " "L4 P4  " "L8 Q   " >mixed.txt
run --check mixed.txt
expect 1 "" "--check with invalid entries"
[ "$(sed -n 1p "$WORK/stdout")" = 'slot 2: "L8 o9C " at index 4: octave out of range 0..6' ] ||
  fail "--check: $OUT"
[[ "$(sed -n 2p "$WORK/stdout")" == 'slot 4: "L8 Q   " at index 3: '* ]] || fail "--check: $OUT"
[ "$(sed -n 3p "$WORK/stdout")" = "2 of 4 entries are not valid music strings" ] ||
  fail "--check: $OUT"
run --check song.txt
expect 0 "" "--check of a valid song"
[ "$OUT" = "7 entries, all valid" ] || fail "--check: $OUT"

# --- An output that is the song is refused --------------------------------------------
cp song.txt own.txt
ln -s own.txt own-link.wav
for out in own.txt own-link.wav; do
  run --format wav own.txt "$out"
  expect 1 "zivolo-render: $out: is the song file own.txt itself; nothing was written" \
    "the song as its own output ($out)"
  cmp -s song.txt own.txt || fail "the song was overwritten through $out"
done

# --- Outputs that cannot be written -------------------------------------------------
run song.txt song.txt/out.wav
expect 1 "zivolo-render: song.txt/out.wav: Not a directory" "an output under a file"
run song.txt no/such/out.wav
expect 1 "zivolo-render: no/such/out.wav: No such file or directory" "an output in no folder"
mkdir taken.wav
run song.txt taken.wav
expect 1 "zivolo-render: taken.wav: Is a directory" "an output that is a folder"
if [ "$(id -u)" -ne 0 ]; then
  mkdir locked
  chmod 555 locked
  run song.txt locked/out.wav
  expect 1 "zivolo-render: locked/out.wav: Permission denied" "an output in a read-only folder"
fi
no_temporaries "failed renders"
run song.txt ""
expect 2 "zivolo-render: OUT is an empty name
$TRY" "an empty OUT"

# A read-only folder, as root a read-only file system: refused at once for
# every format, before a 12.9-hour song is traced.
mkdir readonly
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o ro,size=64k tmpfs readonly 2>/dev/null; then
  FULL_MOUNT=$WORK/readonly
  for out in readonly/out.mid readonly/out.flac readonly/out.wav; do
    started=$(date +%s%N)
    run --loops 6000 --max-hours 100 long.txt "$out"
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
    expect 1 "zivolo-render: $out: Read-only file system" "an output on a read-only file system: $out"
    log "$out on a read-only file system refused in $elapsed_ms ms"
  done
  umount readonly
  FULL_MOUNT=""
elif [ "$(id -u)" -ne 0 ]; then
  chmod 555 readonly
  for out in readonly/out.mid readonly/out.flac; do
    started=$(date +%s%N)
    run --loops 6000 long.txt "$out"
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
    expect 1 "zivolo-render: $out: Permission denied" "an output in a read-only folder: $out"
    log "$out in a read-only folder refused in $elapsed_ms ms"
  done
else
  fail "a read-only file system cannot be mounted"
fi

# A full disk, where a small file system can be mounted (as root).
mkdir full
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=256k tmpfs full 2>/dev/null; then
  FULL_MOUNT=$WORK/full
  printf 'old sound' >full/keep.wav
  for file in full/keep.wav full/new.flac; do
    run --loops 5 song.txt "$file"
    expect 1 "zivolo-render: $file: No space left on device" "a full disk: $file"
  done
  [ "$(cat full/keep.wav)" = "old sound" ] || fail "a full disk: keep.wav was replaced"
  [ "$(ls -A full)" = "keep.wav" ] || fail "a full disk: left behind: $(ls -A full)"
  umount full
  FULL_MOUNT=""
else
  fail "a full disk cannot be tried: mounting a small file system needs root"
fi

# --- A render stopped half-way leaves the old file ---------------------------------
# FLAC: a WAV this long would be refused before it starts.
printf 'old sound' >keep.flac
"$RENDER" --max-hours 100000 --loops 1000000 song.txt keep.flac 2>"$WORK/stopped" &
RENDER_PID=$!
deadline=$(($(date +%s) + DEADLINE_SECONDS))
# The new file has no name while it is written: it shows among the render's
# open files as "#<inode> (deleted)" in the output's folder.
until readlink /proc/"$RENDER_PID"/fd/* 2>/dev/null | grep -q "^$(realpath "$WORK")/#[0-9]* (deleted)$"; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "the render never started its file"
  kill -0 "$RENDER_PID" 2>/dev/null || fail "the render ended early: $(cat "$WORK/stopped")"
  sleep 0.05
done
kill -TERM "$RENDER_PID"
STATUS=0
wait "$RENDER_PID" || STATUS=$?
RENDER_PID=""
ERR=$(cat "$WORK/stopped")
expect 143 "zivolo-render: interrupted; keep.flac was not written" "a render stopped by SIGTERM"
[ "$(cat keep.flac)" = "old sound" ] || fail "a stopped render replaced keep.flac"
no_temporaries "a stopped render"

# --- The progress line, on a terminal only -----------------------------------------
# progress_line OUT ARGS...: renders on a terminal; the line is there when the
# render took clearly more than a second, erased at the end, and absent below
# a second.
progress_line() {
  local out=$1 script_status=0 started elapsed_ms last
  shift
  started=$(date +%s%N)
  script -qefc "'$RENDER' $* $out" "$WORK/typescript" >/dev/null 2>&1 </dev/null ||
    script_status=$?
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  [ "$script_status" = 0 ] || fail "a render to $out on a terminal: exit status $script_status"
  if [ "$elapsed_ms" -gt 1500 ]; then
    grep -q $'\rzivolo-render: rendering '"$out"': [0-9]*% ([0-9:]* of sound)' "$WORK/typescript" ||
      fail "no progress line for $out in $elapsed_ms ms: $(cat -v "$WORK/typescript")"
    last=$(tr -d '\n' <"$WORK/typescript" | awk -F'\r' '{ print $(NF - 1) }')
    [ -z "${last// /}" ] || fail "the progress line for $out was not erased: '$last'"
    log "progress line shown and erased in a render to $out of $elapsed_ms ms"
  elif [ "$elapsed_ms" -lt 1000 ]; then
    ! grep -q "rendering" "$WORK/typescript" || fail "a progress line in a render of $elapsed_ms ms"
    log "no progress line in a render to $out of $elapsed_ms ms"
  fi
}
# Half an hour of sound takes a few seconds; MIDI shows its progress as sound
# does, and 64 hours of notes take seconds to trace.
progress_line half-hour.flac --loops $((loops * 3)) song.txt
progress_line long.mid --max-hours 100 --loops 30000 long.txt

log "PASS"
