#!/usr/bin/env bash
# The real program on a bare X server: its start screen, pixel for pixel, at
# scale 1 and scale 2 (against the picture checked in as reference/start.png); Alt+Enter to a window and back; a click on "QUIT"
# through the scaled picture; closing the window and Ctrl+C each end it with
# status 0; without a display it fails with one line of its own and the fatal
# report on stderr, and nothing else there.
source "$(dirname "$0")/lib.sh"
require_tools

readonly QUIT_X=600 # inside the "QUIT" button, row 2, columns 74..77
readonly QUIT_Y=24
readonly FATAL_REPORT="Illegal function call in module ZIVOLO   at address "

# The start picture checked into the tree; the other scales are made from it.
readonly START_PICTURE=$(dirname "$0")/reference/start.png
[ -f "$START_PICTURE" ] || fail "no reference picture $START_PICTURE"
[ -n "${CLOSE_WINDOW:-}" ] && [ -x "$CLOSE_WINDOW" ] || fail "CLOSE_WINDOW does not name the tool"

# expect_start_screen: the screen shows the start picture at this screen's
# scale.
expect_start_screen() {
  wait_for_window
  screen_image_of "$START_PICTURE" "$E2E_TMP/start-${SCREEN_WIDTH}x${SCREEN_HEIGHT}.png"
  wait_for_screen "$E2E_TMP/start-${SCREEN_WIDTH}x${SCREEN_HEIGHT}.png"
  log "start screen matches at ${SCREEN_WIDTH}x${SCREEN_HEIGHT}"
}

# expect_exit STATUS WHAT: the program ends, with that status.
expect_exit() {
  local want=$1 what=$2
  wait_for_exit
  [ "$EXIT_STATUS" = "$want" ] ||
    fail "$what: exit status $EXIT_STATUS, expected $want; stderr: $(zivolo_stderr)"
  log "$what: exit status $EXIT_STATUS"
}

# Scale 1: the screenshot is the framebuffer; the window manager's close
# request ends the program.
start_xvfb 640x480x24
start_zivolo
expect_start_screen
"$CLOSE_WINDOW" "$WINDOW_ID"
expect_exit 0 "window closed"

# Scale 2: every picture pixel a 2 x 2 block. Alt+Enter makes it a window at
# scale 1 (centred: the server has no window manager to place it) and back;
# then a click lands where the picture shows it.
start_xvfb 1280x960x24
start_zivolo
expect_start_screen
xdotool key alt+Return
screen_image_of "$START_PICTURE" "$E2E_TMP/windowed.png" 1
wait_for_screen "$E2E_TMP/windowed.png"
log "Alt+Enter: a window at scale 1"
xdotool key alt+Return
wait_for_screen "$E2E_TMP/start-${SCREEN_WIDTH}x${SCREEN_HEIGHT}.png"
log "Alt+Enter: full screen again"
click "$QUIT_X" "$QUIT_Y"
expect_exit 0 "QUIT clicked at scale 2"

# Ctrl+C in the terminal ends the program as the window's close does.
start_zivolo
expect_start_screen
kill -INT "$APP_PID"
expect_exit 0 "Ctrl+C"
stop_xvfb

# run_without_display [-u VAR...] [VAR=value...]: the program with no X display, the
# env options and variables given; STATUS is its exit status. Its sound goes to SDL's silent
# driver, which (unlike the disk driver) prints nothing of its own.
run_without_display() {
  STATUS=0
  (
    cd "$E2E_WORK"
    exec env -u DISPLAY -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY "$@" SDL_AUDIODRIVER=dummy timeout $((30 * E2E_TIME_SCALE)) "$ZIVOLO_BIN" \
      >"$E2E_TMP/zivolo.out" 2>"$E2E_TMP/zivolo.err"
  ) || STATUS=$?
  [ "$STATUS" != 0 ] || fail "without a display zivolo reported success"
  [ "$STATUS" != 124 ] || fail "without a display zivolo did not end"
}

# expect_display_failure LINE: stderr is LINE and the fatal report, nothing
# else (no library's own messages).
expect_display_failure() {
  local first report
  first=$(sed -n 1p "$E2E_TMP/zivolo.err")
  report=$(sed -n 2p "$E2E_TMP/zivolo.err")
  [ "$first" = "$1" ] || fail "without a display the first line is not \"$1\": $(zivolo_stderr)"
  [[ "$report" == "$FATAL_REPORT"* ]] || fail "without a display stderr lacks the fatal report: $(zivolo_stderr)"
  [ "$(wc -l <"$E2E_TMP/zivolo.err")" = 2 ] || fail "without a display stderr says more: $(zivolo_stderr)"
}

# No display at all: one line that says so, the fatal report, a failure status.
unset DISPLAY
run_without_display
expect_display_failure "zivolo: no X11 or Wayland display (DISPLAY and WAYLAND_DISPLAY are unset)"
log "no display: exit status $STATUS, the program's line and the fatal report alone"

# A Wayland display named but not reachable, without XDG_RUNTIME_DIR:
# libwayland's own complaint stays off the terminal.
run_without_display -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-zivolo-none
expect_display_failure 'zivolo: cannot open the display: no display found (video driver "offscreen")'
log "unreachable Wayland display: exit status $STATUS, the program's line and the fatal report alone"
log "PASS"
