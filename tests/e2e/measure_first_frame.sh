#!/usr/bin/env bash
# Measures, for each program given, the time from its exec to its first frame
# on the screen and its peak resident memory (VmHWM) 2 s after that frame,
# with the renderer it chooses itself (no SDL_RENDER_DRIVER), on a GPU-less
# Xvfb and under weston (pixman, its output on that Xvfb). Not a test;
# figures for notes. ROUNDS (default 10) rounds, the programs taking turns,
# so a load on the machine falls on all of them alike; the sound goes to
# SDL's silent driver.
#
#   FIRST_FRAME_PROBE=build/tests/e2e/first_frame_probe START_SCREEN_PPM=build/start_screen_ppm \
#     CONTROL_LAYOUT=build/tests/e2e/control_layout tests/e2e/measure_first_frame.sh \
#     BEFORE/zivolo build/zivolo
readonly ROUNDS=${ROUNDS:-10}
readonly SETTLE_MS=2000
[ $# -ge 1 ] || {
  echo "usage: tests/e2e/measure_first_frame.sh PROGRAM..." >&2
  exit 2
}
ZIVOLO_BIN=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_weston.sh"
require_tools
require_weston
[ -n "${FIRST_FRAME_PROBE:-}" ] && [ -x "$FIRST_FRAME_PROBE" ] || fail "FIRST_FRAME_PROBE does not name the probe"
FIRST_FRAME_PROBE=$(realpath "$FIRST_FRAME_PROBE") # the runs start in the work folder
[ -n "${START_SCREEN_PPM:-}" ] && [ -x "$START_SCREEN_PPM" ] || fail "START_SCREEN_PPM does not name the tool"
programs=()
for program in "$@"; do
  [ -x "$program" ] || fail "$program is not a program"
  programs+=("$(realpath "$program")")
done
measure_cleanup() {
  local status=$?
  stop_weston
  e2e_cleanup "$status"
}
trap measure_cleanup EXIT

start_xvfb 1280x960x24
# The first frame is there when a pixel of the L8 button (light magenta, as
# only the start screen has it here) shows, in the middle of its screen pixels.
"$START_SCREEN_PPM" "$E2E_TMP/start.ppm"
convert "$E2E_TMP/start.ppm" txt:"$E2E_TMP/start.txt"
first=$(grep -m 1 -i '#FF55FF' "$E2E_TMP/start.txt") || fail "no light magenta in the start screen"
picture_x=${first%%,*}
rest=${first#*,}
picture_y=${rest%%:*}
scale=$(picture_scale)
probe_x=$(($(picture_left) + picture_x * scale + scale / 2))
probe_y=$(($(picture_top) + picture_y * scale + scale / 2))
log "watching screen pixel ($probe_x, $probe_y) for #FF55FF"

# measure WHERE PROGRAM ENV...: one run, its figures appended to the list of
# WHERE and PROGRAM.
declare -A FIGURES=()
measure() {
  local where=$1 program=$2 figures
  shift 2
  figures=$(cd "$E2E_WORK" && "$FIRST_FRAME_PROBE" "$probe_x" "$probe_y" FF55FF "$SETTLE_MS" \
    env "$@" SDL_AUDIODRIVER=dummy "$program" 2>>"$E2E_TMP/zivolo.err") ||
    fail "$where, $program: no first frame: $(tail -n 5 "$E2E_TMP/zivolo.err")"
  FIGURES["$where $program"]+="$figures"$'\n'
  echo "$where, $program: first frame after ${figures% *} ms, peak RSS ${figures#* } kB"
  # The screen black again before the next run.
  sleep 0.5
}

for round in $(seq "$ROUNDS"); do
  for program in "${programs[@]}"; do
    measure Xvfb "$program" -u WAYLAND_DISPLAY -u SDL_RENDER_DRIVER -u SDL_VIDEODRIVER
  done
done

make_cursor_theme
start_weston
for round in $(seq "$ROUNDS"); do
  for program in "${programs[@]}"; do
    measure weston "$program" -u DISPLAY -u SDL_RENDER_DRIVER SDL_VIDEODRIVER=wayland \
      WAYLAND_DISPLAY="$WAYLAND_SOCKET"
  done
done

# Median, lowest and highest of each list.
summary() {
  sort -n | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "median %s, %s to %s (%d runs)", m, v[1], v[NR], NR }'
}
echo
for key in "${!FIGURES[@]}"; do
  echo "$key: first frame ms: $(cut -d' ' -f1 <<<"${FIGURES[$key]%$'\n'}" | summary); peak RSS kB: $(cut -d' ' -f2 <<<"${FIGURES[$key]%$'\n'}" | summary)"
done | sort
