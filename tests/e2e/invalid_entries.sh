#!/usr/bin/env bash
# Entries that queue nothing, in the real program: a loaded song of two
# sixteenths, C and D, each followed by some 500 invalid entries, plays
# C, D, C, D, ... with nothing between the notes but their own articulation
# gap, and stderr tells of each invalid entry once, by slot and text, however
# often the song goes round.
source "$(dirname "$0")/lib.sh"
require_tools

{
  printf '"L16o2C '
  for ((i = 0; i < 500; i++)); do printf 'X      '; done
  printf 'L16o2D '
  for ((i = 0; i < 497; i++)); do printf 'X      '; done
  printf '"\r\n'
} >"$E2E_WORK/song.txt"
readonly INVALID=997

own_stderr() { grep -v '^CRITICAL: ' "$E2E_TMP/zivolo.err" || true; }

start_xvfb 640x480x24
expected_screens snap:start
start_zivolo
wait_for_window
wait_for_screen_of start
click_control "LOAD SONG"
from=$(recorded_samples)
click_control "START SONG"
# Six times round the song.
wait_for_tones 12
click_control "STOP"
wait_for_silence
# A sixteenth at tempo 120: 64 ticks of tone, 9 of gap.
expect_tones "$from" 262:64:9 294:64:9 cycle 262:64:9 294:64:9

lines=$(own_stderr | wc -l)
[ "$lines" = "$INVALID" ] || fail "$lines lines on stderr for $INVALID invalid entries"
own_stderr | grep -qxF 'zivolo: slot 2: invalid music string "X      " at index 0: X is not allowed' ||
  fail "no line for slot 2: $(own_stderr | head -n 2)"
own_stderr | grep -qxF 'zivolo: slot 999: invalid music string "X      " at index 0: X is not allowed' ||
  fail "no line for slot 999: $(own_stderr | tail -n 2)"
[ "$(own_stderr | cut -d: -f2 | sort -u | wc -l)" = "$INVALID" ] || fail "a slot was told of twice"
log "each of $INVALID invalid entries told of once; the notes follow without a gap"

kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
log "PASS"
