#!/usr/bin/env bash
# The real program under a real Wayland compositor: weston, whose output is
# a window of a private Xvfb (weston's X11 back end: its headless one offers
# no seat, without which SDL cannot start its Wayland video). The program
# gets no X display and SDL_VIDEODRIVER=wayland, and no renderer named: it
# must find one that the compositor allows by itself. It starts full screen
# (over weston's panel) showing the start screen pixel for pixel at x2, as
# the X server that shows weston's output sees it; a click on "QUIT",
# passed by weston from its X window to its Wayland seat, ends it with
# status 0, and so does SIGTERM. The window's app_id, read from the
# protocol (WAYLAND_DEBUG), is the menu entry's name, io.github.zivolo.Zivolo,
# and the display libraries keep their messages off the terminal.
#
# The compositor draws the pointer into its output, over the picture. The
# program shows its pointer while it waits for a click, as it must; so the
# test gives compositor and program a cursor theme whose pointer is one
# transparent pixel (make_cursor_theme), and compares the whole screen
# wherever the pointer is.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_weston.sh"
require_tools
require_weston
[ -n "${START_SCREEN_PPM:-}" ] && [ -x "$START_SCREEN_PPM" ] || fail "START_SCREEN_PPM does not name the tool"

wayland_cleanup() {
  local status=$?
  if [ -n "$APP_PID" ]; then
    kill -KILL "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=""
  fi
  stop_weston
  e2e_cleanup "$status"
}
trap wayland_cleanup EXIT

# wait_for_start_screen: polls the X server's screen until it shows the
# start screen, the whole of it.
wait_for_start_screen() {
  local deadline differing=""
  deadline=$(deadline_after 60)
  local step=0
  while before "$deadline"; do
    # Moved on every look, as a person's hand does.
    step=$((1 - step))
    xdotool mousemove $((SCREEN_WIDTH / 2 + step)) $((SCREEN_HEIGHT / 2))
    kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended while its screen was awaited: $(zivolo_stderr)"
    screenshot "$E2E_TMP/shot.png"
    differing=$(pixels_differing "$E2E_TMP/shot.png" "$E2E_TMP/expected.png")
    if [ "$differing" = 0 ]; then
      log "the start screen fills weston's output"
      return 0
    fi
    sleep "$POLL_SECONDS"
  done
  keep_artifact "$E2E_TMP/shot.png" wayland-actual.png
  keep_artifact "$E2E_TMP/expected.png" wayland-expected.png
  fail "weston's output never showed the start screen: $differing pixels differ"
}

"$START_SCREEN_PPM" "$E2E_TMP/start.ppm"
start_xvfb 1280x960x24
screen_image_of "$E2E_TMP/start.ppm" "$E2E_TMP/expected.png"
make_cursor_theme
start_weston

# SIGTERM ends it. This run prints its protocol requests on stderr.
start_wayland_zivolo WAYLAND_DEBUG=client
wait_for_start_screen
app_id=$(grep -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$E2E_TMP/zivolo.err" | tail -n 1) ||
  fail "the program set no app_id"
[ "${app_id#*.}" = 'set_app_id("io.github.zivolo.Zivolo")' ] || fail "the window's app_id: $app_id"
log "$app_id"
kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
log "SIGTERM: exit status 0"

# A click, through weston's seat.
start_wayland_zivolo
wait_for_start_screen
control_point QUIT
click "$POINT_X" "$POINT_Y"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
log "QUIT clicked: exit status 0"
# Nothing of libdecor's or libwayland's on the terminal (SDL's disk audio
# driver, the test's choice, announces itself).
chatter=$(grep -v '^CRITICAL: ' "$E2E_TMP/zivolo.err" || true)
[ -z "$chatter" ] || fail "stderr under Wayland: $chatter"
log "stderr under Wayland holds no line of the display libraries"
log "PASS"
