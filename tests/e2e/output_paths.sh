#!/usr/bin/env bash
# Outputs named through /dev and /proc, and the song file an output
# replaces:
# - /dev/stdout and /proc/self/fd/1 that are a pipe are written as standard
#   output is (the same bytes as OUT '-'), a song file (.txt) too; a
#   terminal named as /dev/stdout gets the same bytes;
# - /proc/self/fd/N of a file deleted since it was opened is refused with a
#   line saying so, and nothing is created;
# - a conversion written over a song file keeps the old song under
#   $XDG_STATE_HOME/zivolo/replaced/, and "zivolo-render --replaced" lists
#   it with its folder and first notes; a sound file replaced is not a song
#   and is not kept, nor is a song replaced by the same bytes.
#
# Finds zivolo-render through ZIVOLO_RENDER (else beside ZIVOLO_BIN).
set -euo pipefail

RENDER=${ZIVOLO_RENDER:-$(dirname "${ZIVOLO_BIN:-.}")/zivolo-render}
RENDER=$(cd "$(dirname "$RENDER")" && pwd)/$(basename "$RENDER")

log() { echo "[$(date +%T.%3N)] $*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}
[ -x "$RENDER" ] || fail "no zivolo-render at $RENDER"
command -v python3 >/dev/null || fail "python3 is not installed"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-outputs-e2e.XXXXXX")
readonly WORK
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export XDG_STATE_HOME=$WORK/state
readonly KEPT=$XDG_STATE_HOME/zivolo/replaced

printf '"L8 o2C L8 o2E L8 o2G L4 o3C "\r\n' >song.txt

# Standard output's bytes, as '-' gives them.
"$RENDER" --format csv song.txt - >expected.csv
"$RENDER" --format wav song.txt - >expected.wav
for out in /dev/stdout /proc/self/fd/1; do
  "$RENDER" --format csv song.txt "$out" | cat >got.csv
  cmp -s got.csv expected.csv || fail "$out as a pipe: $(head -c 60 got.csv)"
  "$RENDER" --format wav song.txt "$out" | cat >got.wav
  cmp -s got.wav expected.wav || fail "$out as a pipe: not the WAV stream"
  "$RENDER" --format txt song.txt "$out" | cat >got.txt
  cmp -s got.txt song.txt || fail "$out as a pipe, a song file: $(od -c got.txt | head -n 2)"
  log "$out that is a pipe is written as standard output"
done

# A terminal: a pty's other end reads what was written to /dev/stdout.
python3 - "$RENDER" <<'PY' || fail "/dev/stdout as a terminal"
import os, pty, subprocess, sys
master, slave = pty.openpty()
import termios
attrs = termios.tcgetattr(slave)
attrs[1] &= ~termios.OPOST  # the bytes as written, no CR added
termios.tcsetattr(slave, termios.TCSANOW, attrs)
status = subprocess.call([sys.argv[1], "--format", "csv", "song.txt", "/dev/stdout"],
                         stdout=slave, stderr=subprocess.PIPE)
os.close(slave)
got = b""
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    got += chunk
want = open("expected.csv", "rb").read()
sys.exit(0 if status == 0 and got == want else 1)
PY
log "/dev/stdout that is a terminal is written as standard output"

# A descriptor of a deleted file.
exec 5>victim5.wav
rm victim5.wav
status=0
"$RENDER" --format wav song.txt /proc/self/fd/5 2>err.txt || status=$?
exec 5>&-
[ "$status" = 1 ] || fail "a deleted file's descriptor: exit $status"
[ "$(cat err.txt)" = "zivolo-render: /proc/self/fd/5: names a deleted file; nothing was written" ] ||
  fail "a deleted file's descriptor: $(cat err.txt)"
[ "$(ls | grep -c victim)" = 0 ] || fail "a deleted file's descriptor created: $(ls)"
log "a deleted file's descriptor is refused"

# Conversions over song files keep them; other files are not kept.
printf '"L4 o1A L4 o1B "\r\n' >mine.txt
printf 'tune:d=4,o=5,b=120:c,e,g\n' >tune.rtttl
"$RENDER" tune.rtttl mine.txt
shopt -s nullglob
kept=("$KEPT"/*)
[ "${#kept[@]}" = 1 ] || fail "kept after a conversion over mine.txt: ${kept[*]:-nothing}"
[ "$(cat "${kept[0]}")" = "$(printf '"L4 o1A L4 o1B "\r\n')" ] || fail "the kept file is not mine.txt's song"
"$RENDER" tune.rtttl mine.txt
"$RENDER" song.txt out.wav
"$RENDER" song.txt out.wav
kept=("$KEPT"/*)
[ "${#kept[@]}" = 1 ] || fail "the same song again or a sound file was kept: ${kept[*]}"
"$RENDER" --replaced >list.txt
folder=$(pwd -P)
{
  echo "1 replaced file kept in $KEPT, newest first:"
  echo "$(basename "${kept[0]}" | sed -E 's/^(....)(..)(..)-(..)(..)(..).*/\1-\2-\3 \4:\5:\6 UTC/')  $folder/mine.txt  L4 o1A L4 o1B"
  echo "    ${kept[0]}"
} >want.txt
diff want.txt list.txt >&2 || fail "--replaced lists otherwise"
log "a conversion over a song file keeps it, and --replaced lists it"
log "PASS"
