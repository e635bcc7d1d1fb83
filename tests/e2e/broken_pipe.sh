#!/usr/bin/env bash
# A reader that went away: the program started with stderr a pipe whose
# reader has gone (as in "zivolo 2>&1 | head -c1" once head has ended) writes
# its start-up lines and a failure line there, shows the line on the screen,
# and goes on working: the next click is answered, and SIGTERM ends it with 0.
# zivolo-render with standard output such a pipe ends with status 1: with its
# failure message on stderr, or silently where stderr is that pipe too; its
# help and check listings the same.
#
# Finds zivolo-render through ZIVOLO_RENDER (else beside ZIVOLO_BIN).
source "$(dirname "$0")/lib.sh"
require_tools
RENDER=${ZIVOLO_RENDER:-$(dirname "$ZIVOLO_BIN")/zivolo-render}
readonly RENDER
[ -x "$RENDER" ] || fail "no zivolo-render at $RENDER"

# A pipe whose reader has ended: the descriptor $closed is its writing end.
exec {closed}> >(exec true)
reader=$!
deadline=$(deadline_after 10)
while kill -0 "$reader" 2>/dev/null; do
  before "$deadline" || fail "the pipe's reader did not end"
  sleep "$POLL_SECONDS"
done
if (trap '' PIPE && printf x 1>&"$closed") 2>/dev/null; then
  fail "a write to the pipe whose reader has gone succeeded"
fi

# --- zivolo ---------------------------------------------------------------
# In the program's own folder, which the failed load's line names.
[ -n "${EXPECTED_SCREENS:-}" ] && [ -x "$EXPECTED_SCREENS" ] ||
  fail "EXPECTED_SCREENS does not name the tool"
mkdir -p "$E2E_TMP/expected"
"$EXPECTED_SCREENS" "$E2E_WORK/song.txt" "$E2E_TMP/expected" snap:start "LOAD SONG" snap:failed \
  "L4 " "o2C " snap:working || fail "the expected pictures could not be drawn"

start_xvfb 640x480x24
: >"$E2E_TMP/zivolo.out"
(
  cd "$E2E_WORK"
  exec env --default-signal=INT SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$E2E_TMP/audio.raw" \
    "$ZIVOLO_BIN" >"$E2E_TMP/zivolo.out" 2>&"$closed"
) &
APP_PID=$!
log "zivolo started with stderr a pipe without a reader, pid $APP_PID"
wait_for_window
wait_for_screen_of start
# No song.txt: the load fails, and says so on stderr and on the screen.
click_control "LOAD SONG"
wait_for_screen_of failed
log "the failure's line is shown"
click_control "L4 "
click_control "o2C "
wait_for_screen_of working
kill -0 "$APP_PID" 2>/dev/null || fail "zivolo ended after writing to the closed pipe"
log "zivolo went on working after its failure line met the closed pipe"
kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM: exit status $EXIT_STATUS (141: killed by SIGPIPE)"

# --- zivolo-render ----------------------------------------------------------
printf '"L8 o2C L8 o2E "\r\n' >"$E2E_TMP/song.txt"

# expect_render WHAT STDERR_LINE ARGUMENT...: zivolo-render with standard
# output the closed pipe ends with 1 and says STDERR_LINE; with stderr the
# closed pipe too, it ends with 1 all the same.
expect_render() {
  local what=$1 line=$2 status=0
  shift 2
  "$RENDER" "$@" 1>&"$closed" 2>"$E2E_TMP/render.err" || status=$?
  [ "$status" = 1 ] || fail "$what: exit status $status (141: killed by SIGPIPE)"
  [ "$(cat "$E2E_TMP/render.err")" = "$line" ] ||
    fail "$what: stderr \"$(cat "$E2E_TMP/render.err")\", expected \"$line\""
  status=0
  "$RENDER" "$@" 1>&"$closed" 2>&"$closed" || status=$?
  [ "$status" = 1 ] || fail "$what, stderr closed too: exit status $status"
  log "$what: exit status 1"
}
readonly BROKEN="zivolo-render: standard output: Broken pipe"
for format in wav flac ogg mid; do
  expect_render "a $format stream" "$BROKEN" --format "$format" "$E2E_TMP/song.txt" -
done
expect_render "--check" "$BROKEN" --check "$E2E_TMP/song.txt"
expect_render "--help" "$BROKEN" --help
log "PASS"
