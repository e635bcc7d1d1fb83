#!/usr/bin/env bash
# zivolo-render plays a song as the program's playback does: the real program
# loads a song.txt of mixed lengths, rests and sharps and plays it with
# "START SONG" through twice; zivolo-render renders the same file with
# "--loops 2". Both sound the same tones in the same order, at the same
# pitches (within 0.5 %), each tone and each silence between two tones as long
# within one player tick (82 samples at 48 kHz), and the wrap from the end of
# the song back to its start is as long in both. Only the tones up to the end
# of the second time through count: the program may have begun a third.
#
# Finds zivolo-render and sound_file_tones through ZIVOLO_RENDER and
# SOUND_FILE_TONES (else beside ZIVOLO_BIN), besides what lib.sh uses.
source "$(dirname "$0")/lib.sh"
require_tools

RENDER=${ZIVOLO_RENDER:-$(dirname "$ZIVOLO_BIN")/zivolo-render}
FILE_TONES=${SOUND_FILE_TONES:-$(dirname "$RENDER")/sound_file_tones}
readonly RENDER FILE_TONES
[ -x "$RENDER" ] || fail "zivolo-render not found at $RENDER (set ZIVOLO_RENDER)"
[ -x "$FILE_TONES" ] || fail "sound_file_tones not found at $FILE_TONES (set SOUND_FILE_TONES)"

# Every length, two rests (one of them ending the song, so the wrap holds a
# long silence), two sharps, all three octaves.
readonly -a ENTRIES=("L8 o2C " "L16o2E " "L4 o2G+" "L8 P8  " "L2 o1A+" "L16o3C " "L8 o3B " "L4 P4  ")
readonly LOOPS=2
readonly PITCH_TOLERANCE=0.005

tones_per_loop=0
for entry in "${ENTRIES[@]}"; do
  [[ $entry == *o[0-9]* ]] && tones_per_loop=$((tones_per_loop + 1))
done
readonly TONES_PER_LOOP=$tones_per_loop
readonly RENDERED_TONES=$((LOOPS * TONES_PER_LOOP))

readonly SONG_FILE=$E2E_WORK/song.txt
readonly SOUND_FILE=$E2E_WORK/out.wav
readonly RENDER_SEGMENTS=$E2E_TMP/render-segments.txt
readonly PLAYBACK_SEGMENTS=$E2E_TMP/playback-segments.txt
readonly DIFF=$E2E_TMP/diff.txt

# A failure anywhere keeps what the two sides produced.
keep_artifacts() {
  local file
  for file in "$RECORDING" "$SOUND_FILE" "$SONG_FILE" "$SEGMENTS" "$RENDER_SEGMENTS" \
    "$PLAYBACK_SEGMENTS" "$DIFF" "$E2E_TMP/zivolo.err" "$E2E_TMP/render.err"; do
    [ -f "$file" ] && keep_artifact "$file" "$(basename "$file")"
  done
  return 0
}
on_exit() {
  local status=$?
  [ "$status" = 0 ] || keep_artifacts
  e2e_cleanup "$status"
}
trap on_exit EXIT

(
  IFS=
  printf '"%s"\r\n' "${ENTRIES[*]}"
) >"$SONG_FILE"
cp "$SONG_FILE" "$E2E_TMP/song-written.txt"
expected_screens snap:start "copy:$SONG_FILE" "LOAD SONG" snap:loaded

# --- The program plays the song ------------------------------------------------
start_xvfb 640x480x24
start_zivolo
wait_for_window
# Clicks before the start screen is up could be lost.
wait_for_screen_of start
click_control "LOAD SONG"
wait_for_screen_of loaded

# Whatever is already in the recording came before playback: nothing may
# sound there. Playback's tones come after it.
playback_from=$(recorded_samples)
analyse_recording
[ "$(tones_heard)" = 0 ] || fail "$(tones_heard) tones sounded before START SONG"
click_control "START SONG"
# The first tone of a third time through: the second has ended, its closing
# rest included.
wait_for_tones $((RENDERED_TONES + 1))
click_control "STOP"
wait_for_silence

control_point QUIT
click "$POINT_X" "$POINT_Y"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
cmp -s "$SONG_FILE" "$E2E_TMP/song-written.txt" || fail "the program changed song.txt"
# The whole recording, now that the program has closed it.
analyse_recording
awk -v from="$playback_from" '$1 >= from' "$SEGMENTS" >"$PLAYBACK_SEGMENTS"
log "playback: $(awk '$3 != 0 { n++ } END { print n + 0 }' "$PLAYBACK_SEGMENTS") tones from sample $playback_from"

# --- zivolo-render renders the same file -----------------------------------------
status=0
(cd "$E2E_WORK" && "$RENDER" --loops "$LOOPS" song.txt out.wav) >/dev/null 2>"$E2E_TMP/render.err" ||
  status=$?
[ "$status" = 0 ] || fail "zivolo-render: exit status $status: $(cat "$E2E_TMP/render.err")"
[ ! -s "$E2E_TMP/render.err" ] || fail "zivolo-render complained: $(cat "$E2E_TMP/render.err")"
"$FILE_TONES" "$SOUND_FILE" >"$RENDER_SEGMENTS" || fail "out.wav cannot be read back"
read -r _ rate _ _ <"$RENDER_SEGMENTS"
[ "$rate" = "$SAMPLE_RATE_HZ" ] || fail "out.wav is at $rate Hz, the recording at $SAMPLE_RATE_HZ Hz"

# --- The two agree ------------------------------------------------------------------
# Each side as its tones, each with the silence after it (-1: nothing follows
# in the file). The table lists them side by side and marks what differs.
status=0
awk -v tick="$(ticks_to_samples 1)" -v tolerance="$PITCH_TOLERANCE" \
  -v expected="$RENDERED_TONES" -v perLoop="$TONES_PER_LOOP" '
  function abs(x) { return x < 0 ? -x : x }
  # The tones of one side: count[side], hz[side, i], len[side, i], gap[side, i].
  function take(side) {
    if ($3 != 0) {
      n = ++count[side]
      hz[side, n] = $3; len[side, n] = $2; at[side, n] = $1; gap[side, n] = -1
    } else if (count[side] > 0) {
      gap[side, count[side]] = $2
    }
  }
  FNR == 1 && FILENAME == ARGV[1] { next }  # the rate line
  FILENAME == ARGV[1] { take("r"); next }
  { take("p") }
  END {
    n = count["r"]
    if (n != expected) { printf "the render holds %d tones, expected %d\n", n, expected; bad = 1 }
    if (count["p"] < n + 1) {
      printf "playback: %d tones, expected at least %d\n", count["p"], n + 1; bad = 1
    }
    printf "%-4s | %-28s | %-28s | %s\n", "tone", "render: Hz, tone, gap", "playback: Hz, tone, gap", "differs"
    for (i = 1; i <= n || i <= count["p"] && i <= n + 1; i++) {
      why = ""
      if (i > n) {
        # The wrap into a third time through: the render has it only between
        # its first and second.
        rg = gap["r", perLoop]; pg = gap["p", n]
        if (abs(pg - rg) > worstGap) worstGap = abs(pg - rg)
        if (abs(pg - rg) > tick) why = "wrap gap (render: after tone " perLoop ")"
        printf "%-4s | %-28s | %-28s | %s\n", "wrap", sprintf("%d", rg), sprintf("%d", pg), why
        if (why != "") bad = 1
        break
      }
      # The last silence of the render runs to the end of its file.
      r = sprintf("%.1f %d %s", hz["r", i], len["r", i], i < n ? gap["r", i] : "(end)")
      if (i > count["p"]) {
        printf "%-4d | %-28s | %-28s | %s\n", i, r, "-", "missing"; bad = 1; continue
      }
      p = sprintf("%.1f %d %d", hz["p", i], len["p", i], gap["p", i])
      dHz = hz["r", i] > 0 ? abs(hz["p", i] - hz["r", i]) / hz["r", i] : 1
      dLen = abs(len["p", i] - len["r", i])
      dGap = i < n ? abs(gap["p", i] - gap["r", i]) : 0
      if (dHz > tolerance) why = why " pitch"
      if (dLen > tick) why = why " tone"
      if (dGap > tick) why = why " gap"
      if (dHz > worstHz) worstHz = dHz
      if (dLen > worstLen) worstLen = dLen
      if (dGap > worstGap) worstGap = dGap
      printf "%-4d | %-28s | %-28s |%s\n", i, r, p, why
      if (why != "") bad = 1
    }
    if (!bad)
      printf "%d tones and their gaps agree; largest differences: pitch %.3f %%, tone %d, gap %d samples\n",
        n, worstHz * 100, worstLen, worstGap
    exit bad
  }' "$RENDER_SEGMENTS" "$PLAYBACK_SEGMENTS" >"$DIFF" || status=$?
if [ "$status" != 0 ]; then
  cat "$DIFF" >&2
  fail "playback and zivolo-render differ (lengths in samples; one tick is $(ticks_to_samples 1))"
fi
log "$(tail -n 1 "$DIFF")"
log "PASS"
