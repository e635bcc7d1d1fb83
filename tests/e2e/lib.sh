# Shared helpers of the end-to-end tests: a private X server, the real program
# under it, screenshots, clicks, and waits with deadlines. Source it from a
# test script; it needs bash, Xvfb, xdotool, xwd and ImageMagick.
#
# The tests find the built programs through the environment:
#   ZIVOLO_BIN        the program under test (required)
#   START_SCREEN_PPM  the tool that writes the expected start screen (optional)
#   CLOSE_WINDOW      the tool that asks a window to close (optional)
# E2E_ARTIFACTS, when set, is where screenshots of a failure are kept.
#
# Everything waits for what a person would wait for, polling with a generous
# deadline; nothing relies on a fixed sleep alone. Deadlines scale with
# E2E_TIME_SCALE (default 1) for very slow machines.

set -euo pipefail

readonly PICTURE_WIDTH=640
readonly PICTURE_HEIGHT=480
readonly POLL_SECONDS=0.1
E2E_TIME_SCALE=${E2E_TIME_SCALE:-1}

E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-e2e.XXXXXX")
E2E_WORK=$E2E_TMP/work
mkdir -p "$E2E_WORK"
XVFB_PID=""
APP_PID=""
SCREEN_WIDTH=0
SCREEN_HEIGHT=0

e2e_cleanup() {
  local status=$?
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill -KILL "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    kill -TERM "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$E2E_TMP"
  exit "$status"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

log() { echo "[$(date +%T.%3N)] $*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}

# Seconds, scaled for slow machines.
deadline_after() { echo $(($(date +%s) + $1 * E2E_TIME_SCALE)); }
before() { [ "$(date +%s)" -lt "$1" ]; }

require_tools() {
  local tool
  for tool in Xvfb xdotool xwd convert compare; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done
  [ -n "${ZIVOLO_BIN:-}" ] && [ -x "$ZIVOLO_BIN" ] || fail "ZIVOLO_BIN does not name the program"
}

# start_xvfb WIDTHxHEIGHTxDEPTH: a private server on a display number it picks
# itself (-displayfd), so tests running side by side never meet.
start_xvfb() {
  local geometry=$1 fifo=$E2E_TMP/displayfd number=""
  stop_xvfb
  mkfifo "$fifo"
  # -br: a black root window, so what no window covers is black too.
  Xvfb -displayfd 3 -screen 0 "$geometry" -br -nolisten tcp -noreset 3>"$fifo" \
    >"$E2E_TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  # Xvfb writes the number once it accepts connections; the read ends when it
  # does, or when Xvfb dies and the pipe closes.
  read -r -t $((30 * E2E_TIME_SCALE)) number <"$fifo" || true
  rm -f "$fifo"
  [ -n "$number" ] || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
  export DISPLAY=:$number
  SCREEN_WIDTH=${geometry%%x*}
  local rest=${geometry#*x}
  SCREEN_HEIGHT=${rest%%x*}
  log "Xvfb on $DISPLAY at $geometry"
}

stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then
    kill -TERM "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

# start_zivolo [VAR=value...]: the program in the test's own working folder,
# its sound going to a raw file; the variables are added to its environment.
start_zivolo() {
  : >"$E2E_TMP/zivolo.out"
  : >"$E2E_TMP/zivolo.err"
  (
    cd "$E2E_WORK"
    # As from a terminal: Ctrl+C (SIGINT) at its default, which a script's
    # background job inherits as ignored (and a shell cannot undo).
    exec env --default-signal=INT SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$E2E_TMP/audio.raw" "$@" "$ZIVOLO_BIN" \
      >"$E2E_TMP/zivolo.out" 2>"$E2E_TMP/zivolo.err"
  ) &
  APP_PID=$!
  log "zivolo started, pid $APP_PID"
}

zivolo_stderr() { cat "$E2E_TMP/zivolo.err"; }

# Sets WINDOW_ID to the program's window once it is shown. (The helpers that
# can fail set variables rather than print: a failure inside $(...) would end
# only that subshell.)
WINDOW_ID=""
wait_for_window() {
  local deadline
  deadline=$(deadline_after 30)
  WINDOW_ID=""
  while before "$deadline"; do
    kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended before its window appeared: $(zivolo_stderr)"
    WINDOW_ID=$(xdotool search --onlyvisible --name '^Zivolo$' 2>/dev/null | head -n 1) || true
    [ -n "$WINDOW_ID" ] && return 0
    sleep "$POLL_SECONDS"
  done
  fail "no Zivolo window after $((30 * E2E_TIME_SCALE)) s"
}

screenshot() { xwd -root -silent | convert xwd:- -alpha off "png:$1"; }

# The whole factor the picture is scaled by on this screen, and where it sits.
picture_scale() {
  local sx=$((SCREEN_WIDTH / PICTURE_WIDTH)) sy=$((SCREEN_HEIGHT / PICTURE_HEIGHT))
  local s=$((sx < sy ? sx : sy))
  echo $((s < 1 ? 1 : s))
}
picture_left() { echo $(((SCREEN_WIDTH - PICTURE_WIDTH * $(picture_scale)) / 2)); }
picture_top() { echo $(((SCREEN_HEIGHT - PICTURE_HEIGHT * $(picture_scale)) / 2)); }

# screen_image_of PICTURE OUT.png [SCALE]: what the screen should show for a
# 640 x 480 picture: every pixel a whole block (at this screen's scale unless
# told), centred, the rest black.
screen_image_of() {
  local scale=${3:-$(picture_scale)}
  convert "$1" -filter point -resize "$((PICTURE_WIDTH * scale))x$((PICTURE_HEIGHT * scale))!" \
    -background black -gravity center -extent "${SCREEN_WIDTH}x${SCREEN_HEIGHT}" -alpha off \
    "png:$2"
}

# How many pixels of two images differ (a large number when they cannot be
# compared at all).
pixels_differing() {
  local out
  out=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  case $out in
    '' | *[!0-9]*) echo 999999999 ;;
    *) echo "$out" ;;
  esac
}

keep_artifact() {
  if [ -n "${E2E_ARTIFACTS:-}" ]; then
    mkdir -p "$E2E_ARTIFACTS"
    cp "$1" "$E2E_ARTIFACTS/$2"
    log "kept $E2E_ARTIFACTS/$2"
  fi
}

# wait_for_screen EXPECTED.png [SECONDS]: polls screenshots until the screen
# shows exactly the expected image.
wait_for_screen() {
  local expected=$1 seconds=${2:-30} shot=$E2E_TMP/shot.png deadline differing=""
  deadline=$(deadline_after "$seconds")
  while before "$deadline"; do
    kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended while the screen was awaited: $(zivolo_stderr)"
    screenshot "$shot"
    differing=$(pixels_differing "$shot" "$expected")
    [ "$differing" = 0 ] && return 0
    sleep "$POLL_SECONDS"
  done
  keep_artifact "$shot" "$(basename "$expected" .png)-actual.png"
  keep_artifact "$expected" "$(basename "$expected" .png)-expected.png"
  fail "the screen never showed $(basename "$expected"): $differing pixels differ"
}

# click X Y [BUTTON]: a press and release at picture pixel (X, Y), placed in
# the middle of the screen pixels that show it.
click() {
  local x=$1 y=$2 button=${3:-1} scale
  scale=$(picture_scale)
  local screenX=$(($(picture_left) + x * scale + scale / 2))
  local screenY=$(($(picture_top) + y * scale + scale / 2))
  xdotool mousemove --sync "$screenX" "$screenY" mousedown "$button" mouseup "$button"
}

# wait_for_exit [SECONDS]: sets EXIT_STATUS once the program has ended.
EXIT_STATUS=""
wait_for_exit() {
  local seconds=${1:-30} deadline
  deadline=$(deadline_after "$seconds")
  while kill -0 "$APP_PID" 2>/dev/null; do
    before "$deadline" || fail "zivolo did not end within $((seconds * E2E_TIME_SCALE)) s"
    sleep "$POLL_SECONDS"
  done
  EXIT_STATUS=0
  wait "$APP_PID" || EXIT_STATUS=$?
  APP_PID=""
}
