#!/usr/bin/env bash
# Melodies from elsewhere, made songs by zivolo-render and loaded by the real
# program: a ring tone in RTTTL (defaults, a tempo that is not Zivolo's, dots,
# sharps, a pause, notes outside the default octave, blanks) and a MIDI file
# written by python3-mido (a tempo track and a melody track, a rest, a dotted
# note, a sharp) each become "song.txt" in a folder of their own. There, the
# entries are the ones worked out by hand from the melody; "LOAD SONG" shows
# the grid the core shows for the same file, pixel for pixel (the imported
# entries look as the program's own do), a few slots in the colours of their
# length codes; "START SONG" plays tones of the melody's pitches, in its
# order; "QUIT" ends the program with 0 and leaves the file as it was.
#
# Finds zivolo-render through ZIVOLO_RENDER (else beside ZIVOLO_BIN) and the
# MIDI writer in Debian's /usr/bin/python3 (python3-mido), besides what lib.sh
# uses.
source "$(dirname "$0")/lib.sh"
require_tools

RENDER=${ZIVOLO_RENDER:-$(dirname "$ZIVOLO_BIN")/zivolo-render}
readonly RENDER PYTHON=/usr/bin/python3
[ -x "$RENDER" ] || fail "zivolo-render not found at $RENDER (set ZIVOLO_RENDER)"
if ! [ -x "$PYTHON" ] || ! "$PYTHON" -c 'import mido' 2>/dev/null; then
  fail "python3-mido (Debian's $PYTHON) must write the MIDI file"
fi
readonly CR_LF=$'\r\n'
# How far a tone's pitch may be from its note's: well within a semitone (6 %),
# and wider than the speaker's whole-divisor rounding (under 0.1 % here).
readonly PITCH_TOLERANCE=0.01

# The ring tone, as such tunes are traded. Its song, by hand, one 7-character
# entry a note or rest, length field then note field, and a tempo entry
# first. b=180 is T185.4 of the player's (whose quarter lasts 36000 / T ticks
# of 2048 / 1193180 s). A quarter at T lasts floor(24000 / T) units of 1.5
# ticks, so at T185 (and T186) an eighth is 96 ticks for b=180's 97.1, a
# dotted quarter 288 for 291.3, an eighth's rest 96 for 97.1 and a sixteenth
# 48 for 48.5: the sixteenth would start 8.2 ticks early, past the 8 (14 ms)
# the import keeps. At T184 the dotted quarter is 291 and the rest 97, and
# every note starts at most 5.4 ticks early: the one tempo that keeps the
# ring tone's time, so no tempo entry is added and the import says nothing.
# d=8 and o=5 are the defaults, and RTTTL octave k is Zivolo's octave k - 2,
# so "c" is "L8 o3C ", "4c6." a dotted quarter in octave 4, "p" an eighth's
# rest, "16a#" "L16o3A+", "4g#4" octave 2, "2f." a dotted half.
readonly RTTTL="Buzz:d=8,o=5,b=180:c, e, g, 4c6., p, 16a#, 4g#4, 2f."
readonly -a RTTTL_ENTRIES=("T184   " "L8 o3C " "L8 o3E " "L8 o3G " "L4 o4C." "L8 P8  " "L16o3A+"
  "L4 o2G+" "L2 o3F.")
readonly RTTTL_SAYS=""
# The notes' equal-tempered pitches (A4 = 440 Hz): C5 E5 G5 C6 A#5 G#4 F5.
readonly -a RTTTL_HZ=(523.25 659.26 783.99 1046.50 932.33 415.30 698.46)
# Slots in the colour of their length code, as the Duration buttons show it:
# "SLOT COLOUR" (slot N is on row N + 1).
readonly -a RTTTL_COLOURS=("2 #FF55FF" "5 #FF5555" "9 #55FFFF") # L8, L4, L2

# The MIDI file: 480 ticks a quarter at 617916 µs a quarter, which is the
# player's T100 (a quarter of 360 ticks of 2048/1193180 s), so every length
# is one the songs have: A4 a quarter, B4 and C#5 eighths, a quarter's rest,
# E5 a dotted quarter, D5 an eighth, A5 a half. MIDI note 60 is Zivolo's
# o2C (middle C).
readonly -a MIDI_ENTRIES=("T100   " "L4 o2A " "L8 o2B " "L8 o3C+" "L4 P4  " "L4 o3E." "L8 o3D "
  "L2 o3A ")
readonly -a MIDI_HZ=(440.00 493.88 554.37 659.26 587.33 880.00)
readonly -a MIDI_COLOURS=("2 #FF5555" "3 #FF55FF" "8 #55FFFF") # L4, L8, L2

readonly RTTTL_FOLDER=$E2E_TMP/ringtone MIDI_FOLDER=$E2E_TMP/midi
mkdir "$RTTTL_FOLDER" "$MIDI_FOLDER"
printf '%s\n' "$RTTTL" >"$RTTTL_FOLDER/buzz.rtttl"
(cd "$MIDI_FOLDER" && "$PYTHON" - <<'PY') || fail "python3-mido could not write tune.mid"
import mido
midi = mido.MidiFile(type=1, ticks_per_beat=480)
tempo = mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=617916, time=0)])
melody = mido.MidiTrack()
midi.tracks += [tempo, melody]
rest = 0
for length, note in ((480, 69), (240, 71), (240, 73), (480, None), (720, 76), (240, 74),
                     (960, 81)):
    if note is None:
        rest += length
        continue
    melody.append(mido.Message('note_on', channel=0, note=note, velocity=90, time=rest))
    melody.append(mido.Message('note_off', channel=0, note=note, velocity=0, time=length))
    rest = 0
midi.save('tune.mid')
PY

# import_song FOLDER INPUT [SAYS]: zivolo-render makes INPUT into FOLDER/song.txt,
# with nothing to say about it but SAYS, a line on stderr.
import_song() {
  local status=0
  (cd "$1" && "$RENDER" "$2" song.txt) >"$E2E_TMP/render.out" 2>"$E2E_TMP/render.err" || status=$?
  [ "$status" = 0 ] || fail "zivolo-render $2 song.txt: exit status $status: $(cat "$E2E_TMP/render.err")"
  [ "$(cat "$E2E_TMP/render.err")" = "${3:-}" ] && [ ! -s "$E2E_TMP/render.out" ] ||
    fail "zivolo-render $2 song.txt said: $(cat "$E2E_TMP/render.out" "$E2E_TMP/render.err")"
  [ -f "$1/song.txt" ] || fail "zivolo-render $2 song.txt wrote no song.txt"
}

# expect_entries FILE WHAT ENTRY...: FILE is the song file of exactly these
# entries, quoted, on one line (as EXPORT SONG writes them).
expect_entries() {
  local file=$1 what=$2
  shift 2
  (
    IFS=
    printf '"%s"%s' "$*" "$CR_LF"
  ) >"$E2E_TMP/expected-entries.txt"
  cmp -s "$file" "$E2E_TMP/expected-entries.txt" ||
    fail "$what: song.txt holds $(od -c "$file" | head -n 8)"
  log "$what: song.txt holds the entries worked out by hand"
}

# expect_pitches WHAT HZ...: the first tones of the recording (all of it, as
# nothing sounded before "START SONG") have these pitches, in this order,
# each within PITCH_TOLERANCE of what the speaker sounds for it (1193180
# over a whole divisor).
expect_pitches() {
  local what=$1 report
  shift
  if ! report=$(awk -v items="$*" -v tolerance="$PITCH_TOLERANCE" -v c="$TICK_CLOCK_HZ" '
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { n = split(items, want, " ") }
    $3 != 0 && t < n {
      t++
      hz = c / int(c / want[t])
      if (abs($3 - hz) > hz * tolerance) {
        printf "tone %d at sample %d: %.1f Hz, expected %.1f Hz\n", t, $1, $3, hz; bad = 1
      }
    }
    END {
      if (t < n) { printf "only %d tones, expected %d\n", t, n; bad = 1 }
      exit bad
    }' "$SEGMENTS"); then
    awk '$3 != 0' "$SEGMENTS" >&2
    keep_artifact "$RECORDING" "$what-audio.raw"
    fail "$what: the sound is wrong: $report"
  fi
  log "$what: the first $# tones have the melody's pitches"
}

# play FOLDER NAME COLOURS HZ...: the real program in FOLDER loads its
# song.txt, shows the core's picture NAME for it with the slots in the
# COLOURS (the name of an array of "SLOT COLOUR"), plays it once through (the
# tones HZ) and into the second time, and quits with 0.
play() {
  local folder=$1 name=$2 item slot colour
  local -n colours=$3
  shift 3
  local tones=$#
  cp "$folder/song.txt" "$E2E_TMP/song-imported.txt"
  E2E_WORK=$folder
  start_on_start_screen
  click_control "LOAD SONG"
  wait_for_screen_of "$name"
  screenshot "$E2E_TMP/$name.png"
  for item in "${colours[@]}"; do
    read -r slot colour <<<"$item"
    expect_cell_colours "$E2E_TMP/$name.png" $((slot + 1)) 5 4 "$colour" "$name: slot $slot"
  done
  analyse_recording
  [ "$(tones_heard)" = 0 ] || fail "$name: $(tones_heard) tones sounded before START SONG"
  click_control "START SONG"
  wait_for_tones $((tones + 1))
  click_control "STOP"
  wait_for_silence
  expect_pitches "$name" "$@"
  control_point QUIT
  click "$POINT_X" "$POINT_Y"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "$name: QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
  cmp -s "$folder/song.txt" "$E2E_TMP/song-imported.txt" || fail "$name: the program changed song.txt"
  log "$name: loaded, shown, played and quit"
}

import_song "$RTTTL_FOLDER" buzz.rtttl "$RTTTL_SAYS"
expect_entries "$RTTTL_FOLDER/song.txt" "the ring tone" "${RTTTL_ENTRIES[@]}"
import_song "$MIDI_FOLDER" tune.mid
expect_entries "$MIDI_FOLDER/song.txt" "the MIDI file" "${MIDI_ENTRIES[@]}"

# The core's pictures, each from a fresh start as the real program's.
expected_screens snap:start "copy:$RTTTL_FOLDER/song.txt" "LOAD SONG" snap:ringtone
expected_screens "copy:$MIDI_FOLDER/song.txt" "LOAD SONG" snap:midi

start_xvfb 640x480x24
play "$RTTTL_FOLDER" ringtone RTTTL_COLOURS "${RTTTL_HZ[@]}"
play "$MIDI_FOLDER" midi MIDI_COLOURS "${MIDI_HZ[@]}"
log "PASS"
