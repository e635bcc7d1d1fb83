#!/usr/bin/env bash
# zivolo-render typed the wrong way round changes nothing: after
# `zivolo-render song.txt x.wav`, `zivolo-render x.wav song.txt` leaves
# song.txt byte for byte as it was and says which goes first, for every
# sound file it writes, its tone table and any binary file; a MIDI file is
# read as MIDI whatever its name; a conversion says no before its notices;
# a folder as OUT is named a folder; SONG '-' reads standard input by its
# content. Needs no display.
#
#   ZIVOLO_RENDER  zivolo-render (else beside ZIVOLO_BIN)
set -euo pipefail

RENDER=${ZIVOLO_RENDER:-$(dirname "${ZIVOLO_BIN:-.}")/zivolo-render}
readonly RENDER
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-swapped-e2e.XXXXXX")
readonly WORK
trap 'rm -rf "$WORK"' EXIT

log() { echo "[$(date +%T.%3N)] $*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}

[ -x "$RENDER" ] || fail "zivolo-render not found at $RENDER (set ZIVOLO_RENDER)"
# The command's output goes beside the folder the files are in.
mkdir "$WORK/files"
cd "$WORK/files"

# run ARGS...: sets STATUS and ERR.
run() {
  STATUS=0
  "$RENDER" "$@" >"$WORK/stdout" 2>"$WORK/stderr" || STATUS=$?
  ERR=$(cat "$WORK/stderr")
}
expect() { # STATUS ERR WHAT
  [ "$STATUS" = "$1" ] || fail "$3: exit status $STATUS, expected $1; stderr: $ERR"
  [ "$ERR" = "$2" ] || fail "$3: stderr '$ERR', expected '$2'"
  log "$3: status $STATUS"
}

# A song of 30 notes, as EXPORT SONG writes it.
{
  printf '"'
  for i in $(seq 30); do printf 'L8 o2%s ' "$(echo CDEFGAB | cut -c $((i % 7 + 1)))"; done
  printf '"\r\n'
} >song.txt
cp song.txt kept.txt
readonly GOES_FIRST="; the song goes first: zivolo-render SONG OUT"

for kind in "wav:a WAV file" "flac:a FLAC file" "ogg:an Ogg file" "csv:zivolo-render's tone table"; do
  ext=${kind%%:*}
  what=${kind#*:}
  STATUS=0
  "$RENDER" song.txt "x.$ext" && "$RENDER" "x.$ext" song.txt 2>"$WORK/stderr" || STATUS=$?
  ERR=$(cat "$WORK/stderr")
  expect 1 "zivolo-render: x.$ext is $what, not a song$GOES_FIRST" "song.txt x.$ext, then swapped"
  cmp -s song.txt kept.txt || fail "x.$ext as SONG changed song.txt: $(head -c 40 song.txt | od -c | head -n 2)"
done

# Any binary file: the start of this very program.
head -c 4096 "$RENDER" >program
run program song.txt
expect 1 "zivolo-render: program is a binary file, not a song; a song file is text, as EXPORT SONG writes it" \
  "a binary file as SONG"
cmp -s song.txt kept.txt || fail "a binary file as SONG changed song.txt"
# A sound file with a song's name is still a sound file.
cp x.wav sound.txt
run sound.txt song.txt
expect 1 "zivolo-render: sound.txt is a WAV file, not a song$GOES_FIRST" "a WAV file named .txt"
cmp -s song.txt kept.txt || fail "a WAV file named .txt changed song.txt"
# shellcheck disable=SC2012 # the names are this test's own
[ "$(LC_ALL=C ls -A | tr '\n' ' ')" = "kept.txt program song.txt sound.txt x.csv x.flac x.ogg x.wav " ] ||
  fail "something was written: $(ls -A)"

# A MIDI file under another name is read as MIDI, and says so.
"$RENDER" song.txt tune.mid
"$RENDER" tune.mid from-mid.txt
cp tune.mid tune.txt
run tune.txt from-txt.txt
expect 0 "zivolo-render: tune.txt: a MIDI file, read as MIDI" "a MIDI file named .txt"
cmp -s from-mid.txt from-txt.txt || fail "a MIDI file named .txt gave another song"
# A song named as MIDI is not taken for one.
cp song.txt song.mid
run song.mid out.txt
expect 1 "zivolo-render: song.mid: MIDI: not a MIDI file: it does not begin with MThd" "a song named .mid"
[ ! -e out.txt ] || fail "a song named .mid wrote out.txt"

# No notice before the refusal of an OUT that cannot be created.
printf 'buzz:d=4,o=5,b=225:8e6,8d6,f#,g#,8c#6,8b,d,e,8b,8a,c#,e,2a\n' >buzz.rtttl
run buzz.rtttl buzz.txt
expect 0 "zivolo-render: buzz.rtttl: 1 tempo entry added to keep the ring tone's time: every note starts within 14 ms of it" "a ring tone with a notice"
for out in nodir/song.txt nodir/out.wav nodir/out.mid; do
  run buzz.rtttl "$out"
  expect 1 "zivolo-render: $out: No such file or directory" "a ring tone to $out"
done

# A folder as OUT.
mkdir songs
run song.txt songs
expect 1 "zivolo-render: songs: Is a directory" "a folder as OUT"

# Standard input, by its content.
STATUS=0
"$RENDER" - piped.txt <buzz.rtttl 2>"$WORK/stderr" || STATUS=$?
ERR=$(cat "$WORK/stderr")
expect 0 "zivolo-render: standard input: 1 tempo entry added to keep the ring tone's time: every note starts within 14 ms of it" \
  "a ring tone on standard input"
cmp -s piped.txt buzz.txt || fail "the ring tone from standard input gave another song"
STATUS=0
# shellcheck disable=SC2002 # a pipe, which cannot be read twice, not a file
cat tune.mid | "$RENDER" - piped-mid.txt 2>"$WORK/stderr" || STATUS=$?
ERR=$(cat "$WORK/stderr")
expect 0 "" "a MIDI file through a pipe"
cmp -s piped-mid.txt from-mid.txt || fail "the MIDI file from a pipe gave another song"
# shellcheck disable=SC2002 # a pipe again
[ "$(cat song.txt | "$RENDER" - - --format rtttl)" = "$("$RENDER" song.txt - --format rtttl)" ] ||
  fail "a song from a pipe gave another ring tone"
STATUS=0
"$RENDER" - song.txt <x.wav 2>"$WORK/stderr" || STATUS=$?
ERR=$(cat "$WORK/stderr")
expect 1 "zivolo-render: standard input is a WAV file, not a song$GOES_FIRST" "a WAV file on standard input"
cmp -s song.txt kept.txt || fail "a WAV file on standard input changed song.txt"

log "PASS"
