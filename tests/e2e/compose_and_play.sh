#!/usr/bin/env bash
# The real program composes, steps and plays, clicked as a person would:
# a tune of two lengths, a sharp and a rest entered from the keyboard and the
# rest buttons, stepped through with "<<" and ">>", played in a loop twice
# with "START SONG", stopped with "STOP", ended with "QUIT" (status 0).
#
# Checked on the way: after every click the screen shows what the program's
# core draws for the same clicks (pixel for pixel, the playback marker left
# out once playback has run), and the grid cells have the length colours;
# the recording holds, in order, the previews, the steps' notes and two full
# loops of the song, every tone and every silence as long as its ticks to
# within one tick, with no pause between the song's entries but their own
# articulation gap; "STOP" lets at most the queued note follow.
source "$(dirname "$0")/lib.sh"
require_tools

# The colours of the length codes, as the screen shows them.
readonly LIGHT_MAGENTA="#FF55FF" # "L8 "
readonly LIGHT_RED="#FF5555"     # "L4 "
readonly DARK_GREY="#555555"     # the placeholder
readonly YELLOW="#FFFF55"        # the cursor marker

# The clicks; the song becomes "L8 o2C ", "L8 o2E ", "L4 o2G+", "L4 P8  ",
# "L8 o2D ", with the cursor on slot 6. The steps then go to 5, 4, 3, 4, 5.
readonly COMPOSE=("L8 " "o2C " "o2E " "L4 " "o2G+" "P8  " "L8 " "o2D ")
readonly STEPS=("<<" "<<" "<<" ">>" ">>")

# The core's pictures: "click-N" after the N-th click.
script=(snap:start)
clicks=0
for caption in "${COMPOSE[@]}" "${STEPS[@]}" "START SONG" "STOP"; do
  clicks=$((clicks + 1))
  script+=("$caption" "snap:click-$clicks")
done
expected_screens "${script[@]}"

start_xvfb 640x480x24
start_zivolo
wait_for_window
wait_for_screen_of start

# click_and_see CAPTION [markers]: click, then wait for the picture the core
# showed after the same click (with "markers": but for the marker columns).
clicks=0
click_and_see() {
  click_control "$1"
  clicks=$((clicks + 1))
  wait_for_screen_of "click-$clicks" "${2:-}"
}

# Composing: every note previews as a sixteenth (64 ticks and a gap of 9);
# the rest's preview is silent.
for caption in "${COMPOSE[@]}"; do
  click_and_see "$caption"
done
wait_for_tones 4
screenshot "$E2E_TMP/composed.png"
expect_cell_colours "$E2E_TMP/composed.png" 2 5 4 "$LIGHT_MAGENTA" "slot 1, L8 o2C"
expect_cell_colours "$E2E_TMP/composed.png" 3 5 4 "$LIGHT_MAGENTA" "slot 2, L8 o2E"
expect_cell_colours "$E2E_TMP/composed.png" 4 5 4 "$LIGHT_RED" "slot 3, L4 o2G+"
expect_cell_colours "$E2E_TMP/composed.png" 5 5 4 "$LIGHT_RED" "slot 4, L4 P8"
expect_cell_colours "$E2E_TMP/composed.png" 6 5 4 "$LIGHT_MAGENTA" "slot 5, L8 o2D"
expect_cell_colours "$E2E_TMP/composed.png" 7 4 4 "$DARK_GREY $YELLOW" "slot 6, the cursor"

# Stepping plays the entry stepped onto with its own length, in the
# foreground mode the previews left: D, (the rest), G sharp, (the rest), D.
for caption in "${STEPS[@]}"; do
  click_and_see "$caption"
done
wait_for_tones 7
wait_for_silence

# Two loops, then "STOP" while the third begins: the note sounding then and
# the one already queued still play, nothing after them.
click_and_see "START SONG" markers
wait_for_tones $((7 + 2 * 4 + 1))
click_control "STOP"
stopped_at=$(recorded_samples)
clicks=$((clicks + 1))
wait_for_silence
# The file trails the sound by up to 2048 samples, and a buffer is 480.
late=$(tones_begun_after $((stopped_at + 2048 + 480)))
[ "$late" -le 1 ] || fail "$late tones began after STOP; at most the queued one may"
wait_for_screen_of "click-$clicks" markers

readonly LOOP="262:130:18 330:130:18 415:262:187 294:130:18"
# shellcheck disable=SC2086 # the items are words
expect_tones 0 \
  262:64:9+ 330:64:9+ 415:64:9+ 294:64:9+ \
  294:130:18+ 415:262:37+ 294:130:18+ \
  $LOOP $LOOP 262:130:18 \
  cycle 330:130:18 415:262:187 294:130:18 262:130:18

control_point QUIT
click "$POINT_X" "$POINT_Y"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
log "PASS"
