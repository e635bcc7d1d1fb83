#!/usr/bin/env bash
# The window's keys under a window manager (openbox on Xvfb): F11 switches
# between full screen and a window, Esc leaves full screen and does nothing in
# a window, and Alt+Enter switches as F11 does. Which of the two the window is
# in follows the window manager's own changes (wmctrl here, as a task bar's
# menu or the window manager's key would make them): after it made the window
# full screen, one Alt+Enter makes it a window again, and after it made it a
# window, one makes it full screen. Full screen shows the start picture at
# scale 2 over the whole 1280 x 960 screen; a window is 640 x 480 and shows
# it at scale 1. The keys change nothing of the picture itself, and QUIT ends
# the program with status 0.
source "$(dirname "$0")/lib.sh"
require_tools
for tool in openbox wmctrl xprop xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
readonly START_PICTURE=$(dirname "$0")/reference/start.png
[ -f "$START_PICTURE" ] || fail "no reference picture $START_PICTURE"
readonly QUIT_X=600 # inside the "QUIT" button
readonly QUIT_Y=24

WM_PID=""
# shellcheck disable=SC2154 # status is set in the trap itself
trap 'status=$?; [ -z "$WM_PID" ] || kill -TERM "$WM_PID" 2>/dev/null || true
  e2e_cleanup "$status"' EXIT

start_xvfb 1280x960x24
openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
WM_PID=$!
deadline=$(deadline_after 30)
until wmctrl -m >/dev/null 2>&1; do
  kill -0 "$WM_PID" 2>/dev/null || fail "openbox ended: $(cat "$E2E_TMP/openbox.log")"
  before "$deadline" || fail "openbox did not start managing the screen"
  sleep "$POLL_SECONDS"
done
log "openbox manages $DISPLAY"

screen_image_of "$START_PICTURE" "$E2E_TMP/full.png"
convert "$START_PICTURE" -alpha off "png:$E2E_TMP/window.png"

# The window manager's word on the window: full screen or not.
managed_full_screen() { xprop -id "$WINDOW_ID" _NET_WM_STATE | grep -q '_NET_WM_STATE_FULLSCREEN'; }

# expect_full_screen WHAT: until the window manager shows the window full
# screen and the screen is the picture at scale 2.
expect_full_screen() {
  local deadline shot=$E2E_TMP/shot.png differing=""
  deadline=$(deadline_after 30)
  while before "$deadline"; do
    kill -0 "$APP_PID" 2>/dev/null || fail "$1: zivolo ended: $(zivolo_stderr)"
    if managed_full_screen; then
      screenshot "$shot"
      differing=$(pixels_differing "$shot" "$E2E_TMP/full.png")
      if [ "$differing" = 0 ]; then
        log "$1: full screen"
        return 0
      fi
    fi
    sleep "$POLL_SECONDS"
  done
  [ -f "$shot" ] && keep_artifact "$shot" "full-screen-actual.png"
  fail "$1: never full screen (state: $(xprop -id "$WINDOW_ID" _NET_WM_STATE); pixels differing: ${differing:-none compared})"
}

# expect_window WHAT [any]: until the window manager shows a window that is
# not full screen, 640 x 480 and showing the picture at scale 1; with "any",
# a window of whatever size the window manager gave it.
expect_window() {
  local deadline shot=$E2E_TMP/shot.png geometry x y width height differing=""
  deadline=$(deadline_after 30)
  while before "$deadline"; do
    kill -0 "$APP_PID" 2>/dev/null || fail "$1: zivolo ended: $(zivolo_stderr)"
    if ! managed_full_screen; then
      [ "${2:-}" = any ] && { log "$1: a window"; return 0; }
      geometry=$(xwininfo -id "$WINDOW_ID")
      x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$geometry")
      y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$geometry")
      width=$(awk '/Width:/ { print $NF }' <<<"$geometry")
      height=$(awk '/Height:/ { print $NF }' <<<"$geometry")
      if [ "$width" = 640 ] && [ "$height" = 480 ]; then
        screenshot "$shot"
        convert "$shot" -crop "640x480+$x+$y" +repage "png:$E2E_TMP/window-shot.png"
        differing=$(pixels_differing "$E2E_TMP/window-shot.png" "$E2E_TMP/window.png")
        if [ "$differing" = 0 ]; then
          log "$1: a window at scale 1"
          return 0
        fi
      fi
    fi
    sleep "$POLL_SECONDS"
  done
  [ -f "$E2E_TMP/window-shot.png" ] && keep_artifact "$E2E_TMP/window-shot.png" "window-actual.png"
  fail "$1: never a 640 x 480 window showing the picture (state: $(xprop -id "$WINDOW_ID" _NET_WM_STATE); size ${width:-?}x${height:-?}; pixels differing: ${differing:-none compared})"
}

key() {
  xdotool key "$1"
  log "key $1"
}

start_zivolo SDL_AUDIODRIVER=dummy
wait_for_window
expect_full_screen "at start"
wmctrl -i -a "$WINDOW_ID" # the keys go to the window in focus

key F11
expect_window "F11 in full screen"
key F11
expect_full_screen "F11 in a window"
key Escape
expect_window "Esc in full screen"
# Esc in a window does nothing: the F11 after it makes the window full screen
# (after an Esc that switched, it would make it a window).
key Escape
key F11
expect_full_screen "Esc, then F11, in a window"

# The window manager makes it a window of its own accord: one Alt+Enter makes
# it full screen.
wmctrl -i -r "$WINDOW_ID" -b remove,fullscreen
expect_window "the window manager's leaving full screen" any
key alt+Return
expect_full_screen "Alt+Enter after the window manager left full screen"

# And the other way round: full screen by the window manager, one Alt+Enter
# makes it a window.
key F11
expect_window "F11 in full screen"
wmctrl -i -r "$WINDOW_ID" -b add,fullscreen
expect_full_screen "the window manager's full screen"
key alt+Return
expect_window "Alt+Enter after the window manager's full screen"
key F11
expect_full_screen "F11 in a window"

click "$QUIT_X" "$QUIT_Y"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
log "PASS"
