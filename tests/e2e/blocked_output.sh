#!/usr/bin/env bash
# Standard descriptors that are closed, and a stderr that blocks, hold up
# nothing. The real program is started four ways: with standard output and
# error closed, and with standard input closed too (each closed one is then
# /dev/null, not the display's connection); with stderr a pipe that is full and that nobody reads; and
# with stderr a terminal whose output is stopped (as Ctrl-S stops it). In
# each, a LOAD SONG without a song.txt shows its failure line on the screen
# at once, the clicks after it are answered, EXPORT SONG writes the song, and
# QUIT ends the program within 200 ms with status 0. On the stopped terminal,
# the failure line comes out once the terminal's output is resumed, while the
# program runs on.
source "$(dirname "$0")/lib.sh"
require_tools
command -v python3 >/dev/null || fail "python3 is not installed"

readonly LIMIT_MS=200
readonly LINE="zivolo: LOAD SONG: $E2E_WORK/song.txt: No such file or directory"
now_ms() { date +%s%3N; }

# In the program's own folder, which the failed load's line names.
[ -n "${EXPECTED_SCREENS:-}" ] && [ -x "$EXPECTED_SCREENS" ] ||
  fail "EXPECTED_SCREENS does not name the tool"
mkdir -p "$E2E_TMP/expected"
"$EXPECTED_SCREENS" "$E2E_WORK/song.txt" "$E2E_TMP/expected" snap:start "LOAD SONG" snap:failed \
  "L4 " "o2C " snap:working "EXPORT SONG" || fail "the expected pictures could not be drawn"
mv "$E2E_WORK/song.txt" "$E2E_TMP/expected/song.txt" || fail "the core wrote no song.txt"
start_xvfb 640x480x24

HOLDER_PID=""
# shellcheck disable=SC2154 # status is set in the trap itself
trap 'status=$?; [ -z "$HOLDER_PID" ] || kill -KILL "$HOLDER_PID" 2>/dev/null || true
  e2e_cleanup "$status"' EXIT

# start_with REDIRECTION...: the program in the work folder, its descriptors
# as the redirections (bash syntax) say, its sound to SDL's disk driver, which
# logs a line of its own on stderr as it opens.
start_with() {
  rm -f "$E2E_WORK/song.txt"
  local program
  program=$(absolute_path "$ZIVOLO_BIN")
  eval "(cd \"\$E2E_WORK\" && exec env --default-signal=INT SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE=/dev/null \"\$program\" $*) &"
  APP_PID=$!
  log "zivolo started with $*, pid $APP_PID"
  wait_for_window
  wait_for_screen_of start
}

# work_and_quit WHAT [BEFORE_QUIT]: the failed load, two clicks, the export
# and QUIT, as a user would make them; BEFORE_QUIT runs just before QUIT.
work_and_quit() {
  local what=$1
  click_control "LOAD SONG"
  wait_for_screen_of failed
  click_control "L4 "
  click_control "o2C "
  wait_for_screen_of working
  click_control "EXPORT SONG"
  cmp -s "$E2E_WORK/song.txt" "$E2E_TMP/expected/song.txt" ||
    fail "$what: EXPORT SONG wrote \"$(cat "$E2E_WORK/song.txt" 2>/dev/null)\""
  log "$what: the failure line shown, the clicks answered, the song exported"
  [ -z "${2:-}" ] || "$2"
  control_screen_point "QUIT"
  local sent took
  sent=$(now_ms)
  xdotool mousemove "$SCREEN_X" "$SCREEN_Y" mousedown 1 mouseup 1
  while kill -0 "$APP_PID" 2>/dev/null && [ $(($(now_ms) - sent)) -lt 10000 ]; do sleep 0.01; done
  took=$(($(now_ms) - sent))
  wait_for_exit 1
  log "$what: QUIT ended it after $took ms, status $EXIT_STATUS"
  [ "$EXIT_STATUS" = 0 ] || fail "$what: exit status $EXIT_STATUS"
  [ "$took" -le "$LIMIT_MS" ] || fail "$what: QUIT took $took ms (limit $LIMIT_MS)"
}

# --- Closed: each closed one is /dev/null in the running program -------------
for closed in '>&- 2>&-' '<&- >&- 2>&-'; do
  start_with "$closed"
  for fd in 0 1 2; do
    target=$(readlink "/proc/$APP_PID/fd/$fd" || echo closed)
    case $fd:$closed in
      0:'>&- 2>&-') ;; # standard input stays what it was
      *) [ "$target" = /dev/null ] || fail "$closed: descriptor $fd is $target" ;;
    esac
  done
  work_and_quit "started with $closed"
done

# --- A full pipe nobody reads ------------------------------------------------
mkfifo "$E2E_TMP/pipe"
exec {held}<>"$E2E_TMP/pipe" # a reader that never reads
python3 - "$E2E_TMP/pipe" <<'PY' || fail "the pipe could not be filled"
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
try:
    while True:
        os.write(fd, b"x" * 4096)
except BlockingIOError:
    pass
PY
start_with "2>\"\$E2E_TMP/pipe\""
work_and_quit "stderr a full pipe"
exec {held}>&-

# --- A terminal whose output is stopped --------------------------------------
# The holder makes the terminal, stops its output and names it; on SIGUSR1
# it resumes the output and copies what the terminal shows to a file.
python3 - "$E2E_TMP" <<'PY' &
import os, signal, sys, termios, time
folder = sys.argv[1]
master, slave = os.openpty()
termios.tcflow(slave, termios.TCOOFF)
resume = []
signal.signal(signal.SIGUSR1, lambda *_: resume.append(True))
with open(folder + "/tty.tmp", "w") as f:
    f.write(os.ttyname(slave))
os.rename(folder + "/tty.tmp", folder + "/tty")
while not resume:
    time.sleep(0.02)
termios.tcflow(slave, termios.TCOON)
os.set_blocking(master, False)
with open(folder + "/tty-output", "ab", buffering=0) as out:
    while True:
        try:
            out.write(os.read(master, 4096))
        except BlockingIOError:
            time.sleep(0.02)
PY
HOLDER_PID=$!
deadline=$(deadline_after 30)
until [ -f "$E2E_TMP/tty" ]; do
  kill -0 "$HOLDER_PID" 2>/dev/null || fail "the terminal could not be made"
  before "$deadline" || fail "no terminal after 30 s"
  sleep "$POLL_SECONDS"
done
tty=$(cat "$E2E_TMP/tty")
: >"$E2E_TMP/tty-output"
start_with "2>\"$tty\""

# The output resumed, as Ctrl-Q resumes it: the line waiting in the program
# comes out while it runs.
resume_terminal() {
  kill -USR1 "$HOLDER_PID"
  local deadline
  deadline=$(deadline_after 30)
  until grep -qF "$LINE" "$E2E_TMP/tty-output"; do
    before "$deadline" || fail "the terminal, resumed, never showed the line: $(cat -A "$E2E_TMP/tty-output")"
    sleep "$POLL_SECONDS"
  done
  kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended when the terminal resumed"
  log "the resumed terminal shows the line"
}
work_and_quit "stderr a stopped terminal" resume_terminal
log "PASS"
