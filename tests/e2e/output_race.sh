#!/usr/bin/env bash
# No interleaving of another process makes zivolo-render replace its own
# song: while "zivolo-render song.txt out.csv" runs 2000 times, a second
# process turns out.csv into a link to song.txt and back into a file, as
# fast as it can. song.txt must stay byte for byte as it was in every round;
# a round where out.csv was the link when the render looked is refused with
# the usual line, one where it was the file writes out.csv.
#
# Finds zivolo-render through ZIVOLO_RENDER (else beside ZIVOLO_BIN).
set -euo pipefail

RENDER=${ZIVOLO_RENDER:-$(dirname "${ZIVOLO_BIN:-.}")/zivolo-render}
readonly ROUNDS=${RACE_ROUNDS:-2000}

log() { echo "[$(date +%T.%3N)] $*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}
[ -x "$RENDER" ] || fail "no zivolo-render at $RENDER"
command -v python3 >/dev/null || fail "python3 is not installed"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-race-e2e.XXXXXX")
readonly WORK
FLIPPER=""
cleanup() {
  local status=$?
  [ -z "$FLIPPER" ] || kill "$FLIPPER" 2>/dev/null || true
  [ -z "$FLIPPER" ] || wait "$FLIPPER" 2>/dev/null || true
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT
cd "$WORK"
export XDG_STATE_HOME=$WORK/state

printf '"L8 o2C L8 o2E L8 o2G L4 o3C "\r\n' >song.txt
cp song.txt original.txt
printf 'old table\n' >out.csv

# Each flip is one rename, so out.csv is always one or the other.
python3 - <<'PY' &
import os
while True:
    try:
        os.symlink("song.txt", "link.tmp")
    except FileExistsError:
        pass
    os.rename("link.tmp", "out.csv")
    with open("file.tmp", "w") as f:
        f.write("old table\n")
    os.rename("file.tmp", "out.csv")
PY
FLIPPER=$!

refused=0 written=0
for ((round = 1; round <= ROUNDS; round++)); do
  status=0
  "$RENDER" song.txt out.csv 2>err.txt || status=$?
  cmp -s song.txt original.txt ||
    fail "round $round: song.txt was replaced (exit $status): $(head -c 80 song.txt | od -c | head -n 2)"
  if [ "$status" = 0 ]; then
    written=$((written + 1))
  elif [ "$(cat err.txt)" = "zivolo-render: out.csv: is the song file song.txt itself; nothing was written" ]; then
    refused=$((refused + 1))
  else
    fail "round $round: exit $status: $(cat err.txt)"
  fi
done
log "$ROUNDS rounds: song.txt never replaced; $refused refused as the song itself, $written written"
[ "$refused" -gt 0 ] && [ "$written" -gt 0 ] || fail "the flips did not race the renders"
log "PASS"
