#!/usr/bin/env bash
# Folk tunes in ABC made songs by zivolo-render as a user runs it: a book of
# three tunes written for this test (a reel in D with repeats and first and
# second endings, a jig in 6/8 with broken rhythm and a triplet, a slow air
# in G minor with ties across bars and grace notes) is listed with --list,
# and each tune, chosen with --tune, becomes a tone table (.csv) whose every
# tone sounds at the pitch and starts at the time worked out below by hand
# from the ABC: in the tune's own units, turned into player ticks
# (1193180/2048 a second) by the tempo of its Q: field, every onset within
# 14 ms. The same tune to song.txt is a song file of 7-character entries;
# a tune that is not in the book, a fault in the ABC and options that do
# not go with ABC get their message and exit status, and write nothing.
# Needs no display.
#
# Finds zivolo-render through ZIVOLO_RENDER (else beside ZIVOLO_BIN) and
# Debian's python3 for the arithmetic.
set -euo pipefail

RENDER=${ZIVOLO_RENDER:-$(dirname "${ZIVOLO_BIN:-.}")/zivolo-render}
readonly RENDER PYTHON=/usr/bin/python3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$RENDER" ] || fail "zivolo-render not found at $RENDER (set ZIVOLO_RENDER)"
[ -x "$PYTHON" ] || fail "python3 is needed at $PYTHON"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zivolo-abc-e2e.XXXXXX")
readonly WORK
trap 'rm -rf "$WORK"' EXIT

cat >"$WORK/book.abc" <<'EOF'
%abc-2.1
A book of three tunes for the test.

X:1
T:The Test Reel
R:reel
M:C|
L:1/8
Q:1/2=90
K:D
|:A2FA dAFA|BcdB AFED|1 FAAF GFEG:|2 FAdc d2z2|]

X:2
T:The Test Jig
R:jig
M:6/8
L:1/8
Q:3/8=100
K:G
GAB c2A|B>cB A2G|(3FGA B d2B|G3 G2z|]

X:3
T:The Test Air
M:3/4
L:1/4
Q:1/4=66
K:Gm
D|G2 A|B2-B/c/|{c}d3-|d2 c|=e3-|e {dc}B A|^F2 G|G3|]
EOF

# The notes of each tune in playing order, by hand: a pitch in Hz (the
# player's: equal temperament, A 440, rounded to whole Hz), the start and
# the length in the tune's units, and the unit's length in seconds.
#
# The reel: an eighth at a half note 90 a minute is 1/6 s. D major sharpens
# F and C; capitals are the octave from middle C (D 294, E 330, F# 370,
# G 392, A 440, B 494), small letters the one above (c# 554, d 587). The
# first ending plays, the repeat goes back to the start, the second ending
# ends it; "AA" are two notes.
readonly REEL_UNIT=$(echo "1/6")
readonly REEL="
440 0 2, 370 2 1, 440 3 1, 587 4 1, 440 5 1, 370 6 1, 440 7 1,
494 8 1, 554 9 1, 587 10 1, 494 11 1, 440 12 1, 370 13 1, 330 14 1, 294 15 1,
370 16 1, 440 17 1, 440 18 1, 370 19 1, 392 20 1, 370 21 1, 330 22 1, 392 23 1,
440 24 2, 370 26 1, 440 27 1, 587 28 1, 440 29 1, 370 30 1, 440 31 1,
494 32 1, 554 33 1, 587 34 1, 494 35 1, 440 36 1, 370 37 1, 330 38 1, 294 39 1,
370 40 1, 440 41 1, 587 42 1, 554 43 1, 587 44 2"
# The jig: a dotted quarter 100 a minute makes an eighth 0.2 s. G major
# sharpens F (F# 370); c is 523, d 587. "B>c" is an eighth and a half and a
# half; "(3FGA" three in the time of two eighths; "G3 G2" two notes.
readonly JIG_UNIT=$(echo "1/5")
readonly JIG="
392 0 1, 440 1 1, 494 2 1, 523 3 2, 440 5 1,
494 6 1.5, 523 7.5 0.5, 494 8 1, 440 9 2, 392 11 1,
370 12 2/3, 392 12+2/3 2/3, 440 13+1/3 2/3, 494 14 1, 587 15 2, 494 17 1,
392 18 3, 392 21 2"
# The air: a quarter 66 a minute is 60/66 s. G minor flattens B and E
# (Bb 466); the grace notes {c} and {dc} are left out; "B2-B/" is one Bb of
# two and a half quarters, "d3-|d2" one d (587) of five across the bar line,
# "=e3-|e" one e natural (659) of four, its natural held over the bar line
# by the tie; "^F" is F# 370; c is 523.
readonly AIR_UNIT=$(echo "60/66")
readonly AIR="
294 0 1, 392 1 2, 440 3 1, 466 4 2.5, 523 6.5 0.5, 587 7 5, 523 12 1,
659 13 4, 466 17 1, 440 18 1, 370 19 2, 392 21 1, 392 22 3"

# Compares a tone table with the notes (its columns found by name, its
# silences passed over): as many tones, each within 1 % of
# its pitch, starting within 14 ms of its time, lasting to its end less the
# player's articulation gap (an eighth of the note) and no longer.
compare_tones() {
  local csv=$1 unit=$2 notes=$3
  "$PYTHON" - "$csv" "$unit" "$notes" <<'PY'
import sys
from fractions import Fraction
csv_path, unit, notes = sys.argv[1], Fraction(sys.argv[2]), sys.argv[3]
ticks_per_second = Fraction(1193180, 2048)
bound = 0.014 * float(ticks_per_second)
def number(text):
    return sum(Fraction(part) for part in text.split('+'))
expected = []
for item in notes.replace('\n', ' ').split(','):
    hz, start, length = item.split()
    expected.append((int(hz), number(start), number(length)))
with open(csv_path) as f:
    lines = f.read().splitlines()
columns = lines[0].split(',')
for name in ('start_tick', 'length_ticks', 'timer_divisor', 'hz'):
    if name not in columns:
        sys.exit(f'{csv_path}: header is {lines[0]!r}')
rows = [dict(zip(columns, line.split(','))) for line in lines[1:]]
# The tones; a silence (divisor 0) is the time between them.
tones = [(row['start_tick'], row['length_ticks'], row['timer_divisor'], row['hz'])
         for row in rows if row['timer_divisor'] != '0']
if len(tones) != len(expected):
    sys.exit(f'{csv_path}: {len(tones)} tones, {len(expected)} notes')
for i, ((start, length, divisor, hz), (want_hz, want_start, want_length)) in enumerate(
        zip(tones, expected), 1):
    start, length, hz = int(start), int(length), float(hz)
    begin = float(want_start * unit * ticks_per_second)
    end = float((want_start + want_length) * unit * ticks_per_second)
    if abs(hz - want_hz) > 0.01 * want_hz:
        sys.exit(f'{csv_path}: note {i} sounds {hz} Hz, not {want_hz}')
    if abs(start - begin) > bound:
        sys.exit(f'{csv_path}: note {i} starts at tick {start}, not {begin:.1f}')
    if start + length > end + bound or start + length < end - (end - begin) / 8 - 2 * bound:
        sys.exit(f'{csv_path}: note {i} ends at tick {start + length}, not near {end:.1f}')
PY
}

cd "$WORK"

# The list: each tune's number and title.
listed=$("$RENDER" --list book.abc) || fail "--list failed"
expected_list=$'1 The Test Reel\n2 The Test Jig\n3 The Test Air'
[ "$listed" = "$expected_list" ] || fail "--list printed: $listed"

# Each tune's tones; the first without --tune is the reel.
"$RENDER" book.abc reel.csv 2>reel.err || fail "the reel: $(cat reel.err)"
compare_tones reel.csv "$REEL_UNIT" "$REEL" || fail "the reel's tones"
"$RENDER" --tune 2 book.abc jig.csv 2>jig.err || fail "the jig: $(cat jig.err)"
compare_tones jig.csv "$JIG_UNIT" "$JIG" || fail "the jig's tones"
"$RENDER" --tune=3 book.abc air.csv 2>air.err || fail "the air: $(cat air.err)"
compare_tones air.csv "$AIR_UNIT" "$AIR" || fail "the air's tones"
# The grace notes were said to be left out.
grep -qx "zivolo-render: book.abc: 3 grace notes left out" air.err ||
  fail "the air's notices: $(cat air.err)"

# A song file of the air, read back: the same tones.
"$RENDER" --tune 3 book.abc song.txt || fail "the air to song.txt"
"$PYTHON" - song.txt <<'PY' || fail "song.txt is not a song file of 7-character entries"
import sys
data = open(sys.argv[1], 'rb').read()
assert data.startswith(b'"') and data.endswith(b'"\r\n'), data[:20]
body = data[1:-3]
assert len(body) % 7 == 0 and len(body) > 0, len(body)
PY
"$RENDER" song.txt again.csv || fail "song.txt does not render"
cmp -s air.csv again.csv || fail "song.txt of the air plays other tones than the air"

# A name without .abc is ABC with --from abc.
cp book.abc book.txt
"$RENDER" --from abc --tune 2 book.txt jig2.csv || fail "--from abc"
cmp -s jig.csv jig2.csv || fail "--from abc gives another jig"

# Refusals: nothing written, the reason said.
expect_refusal() {
  local status=$1 message=$2
  shift 2
  local got=0
  "$RENDER" "$@" 2>refusal.err >/dev/null || got=$?
  [ "$got" -eq "$status" ] || fail "$* ended with $got, not $status"
  grep -qxF "$message" refusal.err || fail "$* said: $(cat refusal.err)"
}
expect_refusal 1 "zivolo-render: book.abc: ABC: no tune X: 7 (3 tunes, X: 1 to 3)" \
  --tune 7 book.abc none.csv
printf 'X:5\nT:Faulty\nK:C\nabc #d|]\n' >faulty.abc
expect_refusal 1 "zivolo-render: faulty.abc: ABC: line 4, column 5: '#' is not ABC music" \
  faulty.abc none.csv
expect_refusal 2 "zivolo-render: '--tune', '--voice' and '--list' go with ABC input only" \
  --tune 2 song.txt none.csv
[ ! -e none.csv ] || fail "a refused conversion wrote none.csv"
echo "PASS: abc_tunes"
