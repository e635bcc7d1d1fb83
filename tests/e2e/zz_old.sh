#!/usr/bin/env bash
# The real program under a real Wayland compositor: weston, whose output is
# a window of a private Xvfb (weston's X11 back end: its headless one offers
# no seat, without which SDL cannot start its Wayland video). The program
# gets no X display and SDL_VIDEODRIVER=wayland, and no renderer named: it
# must find one that the compositor allows by itself. It starts full screen
# (over weston's panel) showing the start screen pixel for pixel at x2, as
# the X server that shows weston's output sees it; a click on "QUIT",
# passed by weston from its X window to its Wayland seat, ends it with
# status 0, and so does SIGTERM.
source "$(dirname "$0")/lib.sh"
require_tools
command -v weston >/dev/null || fail "weston is not installed"
[ -n "${START_SCREEN_PPM:-}" ] && [ -x "$START_SCREEN_PPM" ] || fail "START_SCREEN_PPM does not name the tool"

readonly WAYLAND_SOCKET=wayland-zivolo
WESTON_PID=""
# Asked to end, then (after 10 s) made to.
stop_weston() {
  [ -n "$WESTON_PID" ] || return 0
  kill -TERM "$WESTON_PID" 2>/dev/null || true
  local tries=100
  while kill -0 "$WESTON_PID" 2>/dev/null && [ $((tries -= 1)) -gt 0 ]; do sleep 0.1; done
  kill -KILL "$WESTON_PID" 2>/dev/null || true
  wait "$WESTON_PID" 2>/dev/null || true
  WESTON_PID=""
}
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

# start_weston: the compositor, its output filling the private Xvfb, its
# socket in a runtime folder of the test's own.
start_weston() {
  export XDG_RUNTIME_DIR=$E2E_TMP/wayland-runtime
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # The pixman renderer: the X server has no GPU; --idle-time=0: no screen
  # blanking while the test looks.
  weston --backend=x11-backend.so --use-pixman --width="$SCREEN_WIDTH" --height="$SCREEN_HEIGHT" \
    --socket="$WAYLAND_SOCKET" --idle-time=0 >"$E2E_TMP/weston.log" 2>&1 &
  WESTON_PID=$!
  local deadline
  deadline=$(deadline_after 30)
  until [ -S "$XDG_RUNTIME_DIR/$WAYLAND_SOCKET" ]; do
    kill -0 "$WESTON_PID" 2>/dev/null || fail "weston ended at its start: $(tail -n 20 "$E2E_TMP/weston.log")"
    before "$deadline" || fail "weston did not start within $((30 * E2E_TIME_SCALE)) s"
    sleep "$POLL_SECONDS"
  done
  log "weston on $WAYLAND_SOCKET, pid $WESTON_PID"
}

# start_wayland_zivolo: the program with no X display at all.
start_wayland_zivolo() {
  local display=$DISPLAY
  unset DISPLAY
  start_zivolo SDL_VIDEODRIVER=wayland WAYLAND_DISPLAY="$WAYLAND_SOCKET" SDL_RENDER_DRIVER=
  export DISPLAY=$display
}

# The compositor draws the pointer into its output, which the X server
# shows: it is moved to the bottom right corner, and a square there is left
# out of the comparison.
readonly POINTER_BOX=48
mask_pointer() {
  convert "$1" -fill black -draw "rectangle $((SCREEN_WIDTH - POINTER_BOX)),$((SCREEN_HEIGHT - POINTER_BOX)) \
$((SCREEN_WIDTH - 1)),$((SCREEN_HEIGHT - 1))" "png:$2"
}

# wait_for_start_screen: polls the X server's screen until it shows the
# start screen but for the pointer's corner.
wait_for_start_screen() {
  local deadline differing=""
  deadline=$(deadline_after 60)
  local step=0
  while before "$deadline"; do
    # Moved on every look: weston may have shown its pointer elsewhere until
    # the pointer first moved over its output.
    step=$((1 - step))
    xdotool mousemove $((SCREEN_WIDTH - POINTER_BOX / 2 - step)) $((SCREEN_HEIGHT - POINTER_BOX / 2))
    kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended while its screen was awaited: $(zivolo_stderr)"
    screenshot "$E2E_TMP/shot.png"
    mask_pointer "$E2E_TMP/shot.png" "$E2E_TMP/shot.png"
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
mask_pointer "$E2E_TMP/expected.png" "$E2E_TMP/expected.png"
start_weston

# SIGTERM ends it.
start_wayland_zivolo
wait_for_start_screen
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
log "PASS"
