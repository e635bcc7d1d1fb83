# Helpers for the end-to-end tests and measurements under weston, a real
# Wayland compositor whose output is a window of the private Xvfb (weston's
# X11 back end: its headless one offers no seat, without which SDL cannot
# start its Wayland video). Source it after lib.sh; the caller's cleanup
# calls stop_weston.

require_weston() {
  command -v weston >/dev/null || fail "weston is not installed"
  command -v xwininfo >/dev/null || fail "xwininfo is not installed"
}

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

# write_invisible_cursor FILE: an Xcursor file of one 1 x 1 image, fully
# transparent: the header (magic, header size, version, one table entry),
# the entry (image type, nominal size 24, at byte 28), and the image chunk
# (its header size, type, size, version, width, height, hot spot, delay) with
# its one ARGB pixel, all little-endian 32-bit words.
write_invisible_cursor() {
  local word words=(
    0x72756358 16 0x10000 1
    0xfffd0002 24 28
    36 0xfffd0002 24 1 1 1 0 0 0
    0)
  for word in "${words[@]}"; do
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((word & 255)) $((word >> 8 & 255)) \
      $((word >> 16 & 255)) $((word >> 24 & 255)))"
  done >"$1"
}

# An invisible cursor theme for every pointer shape the compositor and SDL
# ask for by name.
readonly CURSOR_THEME=zivolo-invisible
make_cursor_theme() {
  local folder=$E2E_TMP/icons/$CURSOR_THEME/cursors name
  mkdir -p "$folder"
  write_invisible_cursor "$folder/left_ptr"
  for name in default arrow top_left_arrow xterm text hand1 hand2 pointer watch wait; do
    ln -s left_ptr "$folder/$name"
  done
  [ "$(stat -c %s "$folder/left_ptr")" = 68 ] || fail "the invisible cursor is not 68 bytes"
  export XCURSOR_PATH=$E2E_TMP/icons XCURSOR_THEME=$CURSOR_THEME XCURSOR_SIZE=24
}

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
  align_weston_pointer
  log "weston on $WAYLAND_SOCKET, pid $WESTON_PID"
}

# align_weston_pointer: weston's X11 back end starts its seat's pointer at
# its output's top left corner and moves it only by the X pointer's motion,
# the first motion it sees telling it no more than where the X pointer is.
# Left so, its pointer (and every click it passes on) stays as far off the X
# pointer as that was from the corner then: on a busy machine the clicks
# missed and weston drew its pointer at the top left. A motion, then one into
# the corner, where weston holds its pointer at the edge, puts both pointers
# in one place, and they move together from then on.
align_weston_pointer() {
  local deadline
  deadline=$(deadline_after 30)
  until xwininfo -root -children | grep -q '"Weston Compositor'; do
    before "$deadline" || fail "weston's output window did not appear"
    sleep "$POLL_SECONDS"
  done
  xdotool mousemove 8 8
  xdotool mousemove 0 0
}

# start_wayland_zivolo [VAR=value...]: the program with no X display at all.
start_wayland_zivolo() {
  local display=$DISPLAY
  unset DISPLAY
  start_zivolo SDL_VIDEODRIVER=wayland WAYLAND_DISPLAY="$WAYLAND_SOCKET" SDL_RENDER_DRIVER= "$@"
  export DISPLAY=$display
}

