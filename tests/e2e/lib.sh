# Shared helpers of the end-to-end tests: a private X server, the real program
# under it, screenshots, clicks, and waits with deadlines. Source it from a
# test script; it needs bash, Xvfb, xdotool, xwd and ImageMagick.
#
# The tests find the built programs through the environment:
#   ZIVOLO_BIN        the program under test (required)
#   START_SCREEN_PPM  the tool that writes the core's start screen (for tools)
#   CLOSE_WINDOW      the tool that asks a window to close
#   CONTROL_LAYOUT    the tool that prints the controls and the picture's
#                     placement (needed from start_xvfb on)
# E2E_ARTIFACTS is where screenshots of a failure are kept (see keep_artifact).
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
PICTURE_SCALE=""
PICTURE_LEFT=""
PICTURE_TOP=""

# e2e_cleanup [STATUS]: ends what the test started and exits with STATUS
# (default: the status it was called with). A cleanup of a test's own calls
# it last with the status it saw: passing it on with "(exit $status)" would
# end the trap right there, under set -e, when the status is a failure.
e2e_cleanup() {
  local status=${1:-$?}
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
  for tool in Xvfb xauth xdpyinfo xdotool xwd convert compare; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done
  [ -n "${ZIVOLO_BIN:-}" ] && [ -x "$ZIVOLO_BIN" ] || fail "ZIVOLO_BIN does not name the program"
  ZIVOLO_BIN=$(absolute_path "$ZIVOLO_BIN")
}

# absolute_path PATH: PATH as seen from the current folder, made absolute, so
# that it names the same file from the folder the program runs in.
absolute_path() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
  esac
}

# start_xvfb WIDTHxHEIGHTxDEPTH: a private server on a display number it picks
# itself (-displayfd), so tests running side by side never meet, and that
# takes only clients holding its own cookie: another program on the machine
# cannot click into a test, nor a test into another's server.
start_xvfb() {
  local geometry=$1 fifo=$E2E_TMP/displayfd number="" cookie
  stop_xvfb
  mkfifo "$fifo"
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  [ ${#cookie} -eq 32 ] || fail "no cookie for Xvfb"
  export XAUTHORITY=$E2E_TMP/Xauthority
  rm -f "$XAUTHORITY"
  (umask 077 && : >"$XAUTHORITY")
  # The server reads every cookie of its file, whatever display it names;
  # the clients' entry for the display it picks is added once it is known.
  xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie" ||
    fail "xauth could not write $XAUTHORITY"
  # -br: a black root window, so what no window covers is black too.
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 "$geometry" -br -nolisten tcp -noreset \
    3>"$fifo" >"$E2E_TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  # Xvfb writes the number once it accepts connections; the read ends when it
  # does, or when Xvfb dies and the pipe closes.
  read -r -t $((30 * E2E_TIME_SCALE)) number <"$fifo" || true
  rm -f "$fifo"
  [ -n "$number" ] || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
  export DISPLAY=:$number
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" ||
    fail "xauth could not write $XAUTHORITY"
  # Without the cookie the server must refuse: a server open to all would
  # let any program on the machine reach the test.
  if env -u XAUTHORITY HOME=/nonexistent xdpyinfo >/dev/null 2>&1; then
    fail "Xvfb on $DISPLAY takes clients without its cookie"
  fi
  SCREEN_WIDTH=${geometry%%x*}
  local rest=${geometry#*x}
  SCREEN_HEIGHT=${rest%%x*}
  place_picture
  log "Xvfb on $DISPLAY at $geometry"
}

# place_picture: where the program puts its picture on this screen, from the
# program's own rule (control_layout --placement), as PICTURE_SCALE,
# PICTURE_LEFT and PICTURE_TOP.
place_picture() {
  [ -n "${CONTROL_LAYOUT:-}" ] && [ -x "$CONTROL_LAYOUT" ] ||
    fail "CONTROL_LAYOUT does not name the tool that places the picture"
  local placement
  placement=$("$CONTROL_LAYOUT" --placement "$SCREEN_WIDTH" "$SCREEN_HEIGHT") ||
    fail "the picture's placement on ${SCREEN_WIDTH}x$SCREEN_HEIGHT cannot be read"
  read -r PICTURE_SCALE PICTURE_LEFT PICTURE_TOP <<<"$placement"
  [[ "$PICTURE_SCALE" =~ ^[0-9]+$ && "$PICTURE_LEFT" =~ ^-?[0-9]+$ && "$PICTURE_TOP" =~ ^-?[0-9]+$ ]] ||
    fail "the picture's placement reads \"$placement\""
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
  # Resolved here, before the change of folder: a relative ZIVOLO_BIN names
  # the program from where the script was started.
  local program
  program=$(absolute_path "$ZIVOLO_BIN")
  (
    cd "$E2E_WORK"
    # As from a terminal: Ctrl+C (SIGINT) at its default, which a script's
    # background job inherits as ignored (and a shell cannot undo).
    exec env --default-signal=INT SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$E2E_TMP/audio.raw" "$@" "$program" \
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

# The whole factor the picture is scaled by on this screen, and where it sits
# (see place_picture).
picture_scale() { echo "$PICTURE_SCALE"; }
picture_left() { echo "$PICTURE_LEFT"; }
picture_top() { echo "$PICTURE_TOP"; }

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

# keep_artifact FILE NAME: FILE kept as NAME in E2E_ARTIFACTS (beside the
# test's output when CTest runs it; else e2e-artifacts/SCRIPT in the current
# folder).
keep_artifact() {
  local folder=${E2E_ARTIFACTS:-$PWD/e2e-artifacts/$(basename "$0" .sh)}
  mkdir -p "$folder"
  cp "$1" "$folder/$2"
  log "kept $folder/$2"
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

# --- Controls, commands and sound -------------------------------------------
# These helpers also use (when set):
#   CONTROL_LAYOUT       the tool that prints where the controls are
#   AWAIT_POINTER_CYCLE  the tool that waits for a command to finish
#   EXPECTED_SCREENS     the tool that draws the expected pictures
#   ANALYZE_TONES        the tool that lists the tones of a recording

readonly SAMPLE_RATE_HZ=48000
readonly TICK_CLOCK_HZ=1193180
readonly TICK_PERIODS=2048

# Every clickable control as "column row width height" in text cells, by
# caption (trailing blanks included), read from the program's own layout
# through the control_layout tool (CONTROL_LAYOUT) the first time a control is
# looked up.
declare -A CONTROL_CELLS=()
load_control_layout() {
  [ -n "${CONTROL_LAYOUT:-}" ] && [ -x "$CONTROL_LAYOUT" ] ||
    fail "CONTROL_LAYOUT does not name the tool"
  local layout caption cells
  layout=$("$CONTROL_LAYOUT") || fail "the control layout cannot be read"
  while IFS=$'\t' read -r caption cells; do
    [ -n "$cells" ] || fail "the control layout has a line without cells: \"$caption\""
    CONTROL_CELLS["$caption"]=$cells
  done <<<"$layout"
  [ "${#CONTROL_CELLS[@]}" -gt 0 ] || fail "the control layout lists no controls"
}

# control_point CAPTION: sets POINT_X and POINT_Y to a picture pixel the
# control reacts to (a control at pixel left L, width W reacts to L+2..L+W):
# the middle, and for a white key a point below the black keys.
POINT_X=0
POINT_Y=0
control_point() {
  [ "${#CONTROL_CELLS[@]}" -gt 0 ] || load_control_layout
  local cells=${CONTROL_CELLS["$1"]:-}
  [ -n "$cells" ] || fail "no control \"$1\""
  local column row width height
  read -r column row width height <<<"$cells"
  local left=$((column * 8 - 8)) top=$((row * 16 - 16))
  POINT_X=$((left + width * 4 + 1))
  if [ "$height" = 7 ]; then
    POINT_Y=400
  else
    POINT_Y=$((top + height * 8 + 1))
  fi
}

# control_screen_point CAPTION: sets SCREEN_X and SCREEN_Y to the screen
# pixel of the control's point (control_point), once the program is known to
# be running.
SCREEN_X=0
SCREEN_Y=0
control_screen_point() {
  [ -n "${AWAIT_POINTER_CYCLE:-}" ] && [ -x "$AWAIT_POINTER_CYCLE" ] ||
    fail "AWAIT_POINTER_CYCLE does not name the tool"
  kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended before \"$1\" was clicked: $(zivolo_stderr)"
  control_point "$1"
  local scale
  scale=$(picture_scale)
  SCREEN_X=$(($(picture_left) + POINT_X * scale + scale / 2))
  SCREEN_Y=$(($(picture_top) + POINT_Y * scale + scale / 2))
}

# click_control CAPTION: a press and release on the control, then waits until
# the program has run its command (it hides the pointer on the press and shows
# it when the command is done), so the next click cannot be lost.
click_control() {
  control_screen_point "$1"
  # No --sync: xdotool would wait in vain when the pointer is already there;
  # the server handles the motion before the press anyway.
  "$AWAIT_POINTER_CYCLE" $((30 * E2E_TIME_SCALE)) \
    xdotool mousemove "$SCREEN_X" "$SCREEN_Y" mousedown 1 mouseup 1 ||
    fail "\"$1\" at ($POINT_X, $POINT_Y): its command never finished"
  log "clicked \"$1\""
}

# expected_screens STEP...: runs the core on the scripted clicks and writes
# the pictures of its snap:NAME steps to $E2E_TMP/expected/NAME.ppm; its own
# "song.txt" is $E2E_TMP/expected/song.txt.
expected_screens() {
  [ -n "${EXPECTED_SCREENS:-}" ] && [ -x "$EXPECTED_SCREENS" ] ||
    fail "EXPECTED_SCREENS does not name the tool"
  mkdir -p "$E2E_TMP/expected"
  "$EXPECTED_SCREENS" "$E2E_TMP/expected/song.txt" "$E2E_TMP/expected" "$@" ||
    fail "the expected pictures could not be drawn"
}

# The marker columns of the song grid (rows 2..17), in screen pixels, as
# ImageMagick rectangles: where playback leaves its marker depends on timing.
marker_rectangles() {
  local scale left top column x
  scale=$(picture_scale)
  left=$(picture_left)
  top=$(picture_top)
  for column in 4 9 14 19 24 29 34 39 44 49 54 59; do
    x=$((left + (column - 1) * 8 * scale))
    echo "rectangle $x,$((top + 16 * scale)) $((x + 8 * scale - 1)),$((top + 17 * 16 * scale - 1))"
  done
}

# wait_for_screen_of NAME [markers]: polls screenshots until the screen shows
# the expected picture NAME (from expected_screens); with "markers" as second
# argument the grid's marker columns are left out of the comparison.
wait_for_screen_of() {
  local name=$1 masked=${2:-} seconds=30 deadline differing=""
  local expected=$E2E_TMP/expected/$name-screen.png shot=$E2E_TMP/shot.png
  screen_image_of "$E2E_TMP/expected/$name.ppm" "$expected"
  if [ "$masked" != markers ]; then
    wait_for_screen "$expected"
    log "screen shows $name"
    return 0
  fi
  local draw
  draw=$(marker_rectangles)
  convert "$expected" -fill black -draw "$draw" "png:$expected"
  deadline=$(deadline_after "$seconds")
  while before "$deadline"; do
    kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended while $name was awaited: $(zivolo_stderr)"
    screenshot "$shot"
    convert "$shot" -fill black -draw "$draw" "png:$shot"
    differing=$(pixels_differing "$shot" "$expected")
    if [ "$differing" = 0 ]; then
      log "screen shows $name (marker columns left out)"
      return 0
    fi
    sleep "$POLL_SECONDS"
  done
  keep_artifact "$shot" "$name-actual.png"
  keep_artifact "$expected" "$name-expected.png"
  fail "the screen never showed $name: $differing pixels differ outside the marker columns"
}

# --- The recorded sound (SDL's disk audio driver: raw mono s16 at 48 kHz) ---

RECORDING=$E2E_TMP/audio.raw
SEGMENTS=$E2E_TMP/segments.txt

# Samples recorded so far. The driver writes through a stdio buffer, so the
# file trails the sound by up to 2048 samples.
recorded_samples() { echo $(($(stat -c %s "$RECORDING" 2>/dev/null || echo 0) / 2)); }

# The samples of a number of player ticks, as a decimal.
ticks_to_samples() {
  awk -v t="$1" -v r="$SAMPLE_RATE_HZ" -v c="$TICK_CLOCK_HZ" -v p="$TICK_PERIODS" \
    'BEGIN { printf "%.1f", t * p * r / c }'
}

# Writes the tones and silences of the recording so far to $SEGMENTS, one per
# line: start, length (samples), frequency (0 = silence).
analyse_recording() {
  [ -n "${ANALYZE_TONES:-}" ] && [ -x "$ANALYZE_TONES" ] || fail "ANALYZE_TONES does not name the tool"
  "$ANALYZE_TONES" "$RECORDING" >"$SEGMENTS" || fail "the recording cannot be analysed"
}

# Tones heard (begun) so far.
tones_heard() { awk '$3 != 0 { n++ } END { print n + 0 }' "$SEGMENTS"; }

# wait_for_tones COUNT [SECONDS]: until at least COUNT tones have begun.
wait_for_tones() {
  local count=$1 deadline
  deadline=$(deadline_after "${2:-60}")
  while before "$deadline"; do
    kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended while tones were awaited: $(zivolo_stderr)"
    analyse_recording
    [ "$(tones_heard)" -ge "$count" ] && return 0
    sleep "$POLL_SECONDS"
  done
  fail "only $(tones_heard) of $count tones were heard"
}

# wait_for_silence [QUIET_SECONDS] [SECONDS]: until the recording ends in at
# least QUIET_SECONDS (default 0.6, longer than any rest or gap the tests
# play) of silence: the music has ended.
wait_for_silence() {
  local quiet
  quiet=$(awk -v s="${1:-0.6}" -v r="$SAMPLE_RATE_HZ" 'BEGIN { printf "%d", s * r }')
  local deadline
  deadline=$(deadline_after "${2:-60}")
  while before "$deadline"; do
    kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended while silence was awaited: $(zivolo_stderr)"
    analyse_recording
    if awk -v q="$quiet" 'END { exit !(NR > 0 && $3 == 0 && $2 >= q) }' "$SEGMENTS"; then
      return 0
    fi
    sleep "$POLL_SECONDS"
  done
  fail "the sound never ended"
}

# tones_begun_after SAMPLE: how many tones of $SEGMENTS begin after SAMPLE.
tones_begun_after() { awk -v s="$1" '$3 != 0 && $1 > s { n++ } END { print n + 0 }' "$SEGMENTS"; }

# expect_tones FROM ITEM... [cycle ITEM...]: the tones of $SEGMENTS that
# begin at or after sample FROM are exactly the ITEMs, in order. An ITEM is
# FREQUENCY:TONE:GAP, the frequency the key names in Hz and the tone and the
# silence after it in player ticks; GAP+ means at least GAP ticks (the next
# tone may come later), and the last tone's silence is always "at least".
# After "cycle", the ITEMs that follow may repeat, in order and from their
# first, for any further tones. Lengths must be right within one tick; the
# pitch within 1 % of what the speaker sounds for the frequency
# (1193180 / floor(1193180 / f)).
expect_tones() {
  local from=$1
  shift
  local report
  if ! report=$(awk -v from="$from" -v items="$*" -v r="$SAMPLE_RATE_HZ" \
    -v c="$TICK_CLOCK_HZ" -v p="$TICK_PERIODS" '
    function samples(ticks) { return ticks * p * r / c }
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { tick = samples(1); fixed = 0; cyc = 0; incycle = 0
      n = split(items, word, " ")
      for (i = 1; i <= n; i++) {
        if (word[i] == "cycle") { incycle = 1; continue }
        if (incycle) spec["c", ++cyc] = word[i]; else spec["f", ++fixed] = word[i]
      }
    }
    { start[NR] = $1; len[NR] = $2; freq[NR] = $3 }
    END {
      t = 0
      for (i = 1; i <= NR; i++) {
        if (freq[i] == 0 || start[i] < from) continue
        t++
        if (t <= fixed) want = spec["f", t]
        else if (cyc > 0) want = spec["c", (t - fixed - 1) % cyc + 1]
        else { printf "tone %d (%.1f Hz at sample %d) is one too many\n", t, freq[i], start[i]; bad = 1; break }
        split(want, w, ":")
        atLeast = w[3] ~ /\+$/; gapTicks = w[3] + 0
        hz = c / int(c / w[1])
        if (abs(freq[i] - hz) > hz / 100)
          { printf "tone %d at sample %d: %.1f Hz, expected %.1f Hz\n", t, start[i], freq[i], hz; bad = 1 }
        if (abs(len[i] - samples(w[2])) > tick)
          { printf "tone %d at sample %d: %d samples, expected %.1f (%d ticks)\n", t, start[i], len[i], samples(w[2]), w[2]; bad = 1 }
        last = 1
        for (j = i + 1; j <= NR && last; j++) if (freq[j] != 0) last = 0
        gap = (i + 1 <= NR && freq[i + 1] == 0) ? len[i + 1] : 0
        if (last || atLeast) {
          if (gap < samples(gapTicks) - tick)
            { printf "tone %d at sample %d: silence of %d samples after it, expected at least %.1f (%d ticks)\n", t, start[i], gap, samples(gapTicks), gapTicks; bad = 1 }
        } else if (abs(gap - samples(gapTicks)) > tick)
          { printf "tone %d at sample %d: silence of %d samples after it, expected %.1f (%d ticks)\n", t, start[i], gap, samples(gapTicks), gapTicks; bad = 1 }
      }
      if (t < fixed) { printf "only %d tones, expected at least %d\n", t, fixed; bad = 1 }
      printf "%d tones checked\n", t
      exit bad
    }' "$SEGMENTS"); then
    log "the recording (tones from sample $from; start length Hz):"
    awk -v from="$from" '$1 + $2 > from' "$SEGMENTS" >&2
    keep_artifact "$RECORDING" "audio.raw"
    fail "the sound is wrong: $report"
  fi
  log "sound as expected: ${report##*$'\n'}"
}

# cell_colours IMAGE ROW COLUMN CELLS: the colours other than black (as
# #RRGGBB, sorted, blank-separated) in CELLS text cells from (ROW, COLUMN) rightwards
# of a screenshot.
cell_colours() {
  local image=$1 row=$2 column=$3 cells=$4 scale
  scale=$(picture_scale)
  local x=$(($(picture_left) + (column - 1) * 8 * scale)) y=$(($(picture_top) + (row - 1) * 16 * scale))
  convert "$image" -crop "$((cells * 8 * scale))x$((16 * scale))+$x+$y" +repage -depth 8 \
    -unique-colors txt:- | awk 'NR > 1 && $3 != "#000000" { print $3 }' | sort | paste -s -d ' '
}

# expect_cell_colours IMAGE ROW COLUMN CELLS COLOURS WHAT: fails unless the
# cells show exactly COLOURS (sorted, blank-separated) besides black.
expect_cell_colours() {
  local got
  got=$(cell_colours "$1" "$2" "$3" "$4")
  [ "$got" = "$5" ] || fail "$6: row $2, column $3 shows colours \"$got\", expected \"$5\""
}

# utime + stime of a process (given its id) or of one thread (given its stat
# file), in clock ticks: fields 14 and 15 of its stat; the command name in
# field 2 is in parentheses and may hold blanks. Fails, printing nothing,
# when the process or thread has ended. Used by the measuring scripts.
cpu_ticks() {
  local stat file=$1
  [ "${file#/}" != "$file" ] || file=/proc/$1/stat
  stat=$(cat "$file" 2>/dev/null) || return 1
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  echo $((fields[11] + fields[12]))
}

# awk functions of the measuring scripts' figures, to put before a program:
# summary(LABEL, A, COUNT) prints the minimum, median, mean, 90th percentile
# and maximum of A[1..COUNT], in ms (sorting A).
readonly AWK_SUMMARY='
  function sort(a, count,   i, j, t) {
    for (i = 2; i <= count; i++)
      for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
  }
  function summary(label, a, count,   i, sum) {
    sort(a, count)
    for (i = 1; i <= count; i++) sum += a[i]
    printf "%s min %.2f, median %.2f, mean %.2f, 90th %.2f, max %.2f ms\n", label, a[1],
      a[int((count + 1) / 2)], sum / count, a[int(0.9 * count + 0.5)], a[count]
  }'

# start_on_start_screen [VAR=value...]: start_zivolo, then waits for its
# window and for the whole start screen (expected_screens must have drawn
# "start"): clicks before it is complete belong to start-up.
start_on_start_screen() {
  start_zivolo "$@"
  wait_for_window
  wait_for_screen_of start
}

# timed_presses COUNT WAIT KEY...: clicks the keys in turn, COUNT presses,
# each at the point POINT_X, POINT_Y of its control, and writes the time at
# which the X server was asked for each press (strace's stamp of the XTEST
# request) to $E2E_TMP/presses.txt, one line a press. After each press it
# runs "WAIT n" (n: presses so far), then waits for 0.2 s of silence. Used
# by the measuring scripts. PRESS_PAUSE_SECONDS: a pause before each press
# (after the silence).
timed_presses() {
  local count=$1 wait=$2 press scale
  shift 2
  local keys=("$@")
  : >"$E2E_TMP/presses.txt"
  scale=$(picture_scale)
  for ((press = 1; press <= count; press++)); do
    control_point "${keys[$(((press - 1) % ${#keys[@]}))]}"
    sleep "${PRESS_PAUSE_SECONDS:-0}"
    # PRESS_APPROACH_MS: the pointer comes to the key from 200 pixels above
    # it in ten steps over that time, as a hand moves it.
    local step approach=${PRESS_APPROACH_MS:-0}
    for ((step = 10; approach > 0 && step > 0; step--)); do
      xdotool mousemove $(($(picture_left) + POINT_X * scale)) \
        $(($(picture_top) + POINT_Y * scale - 20 * step))
      sleep "$(awk -v ms="$approach" 'BEGIN { print ms / 10000 }')"
    done
    xdotool mousemove $(($(picture_left) + POINT_X * scale)) $(($(picture_top) + POINT_Y * scale))
    "$AWAIT_POINTER_CYCLE" $((30 * E2E_TIME_SCALE)) sh -c "strace -ttt -xx -s 512 \
      -e trace=write,writev -o '$E2E_TMP/press.txt' xdotool mousedown 1 && xdotool mouseup 1" ||
      fail "press $press: the key's command never finished"
    # XTEST FakeInput (minor 2, 9 words) of a button press (4) of button 1.
    grep -F '\x02\x09\x00\x04\x01' "$E2E_TMP/press.txt" | head -n 1 | cut -d ' ' -f 1 \
      >>"$E2E_TMP/presses.txt"
    [ "$(wc -l <"$E2E_TMP/presses.txt")" = "$press" ] || fail "press $press: no XTEST press request seen"
    "$wait" "$press"
    wait_for_silence 0.2
  done
}
