# Shared helpers of the packaging tests: source it from a test script.
#   ZIVOLO_SOURCE_DIR  the source tree (required)
#   ZIVOLO_BUILD_JOBS  parallel jobs of their builds (default 4)
set -euo pipefail

readonly APP_ID=io.github.zivolo.Zivolo
readonly ICON_SIZES=(16 24 32 48 64 128 256)
readonly MAN_PAGES=(zivolo.1 zivolo-render.1)
# What zivolo-render reads and writes, as the package Description and the
# metainfo name them: every format out, and MIDI and RTTTL in.
readonly FORMAT_WORDS=("WAV" "FLAC" "Ogg Vorbis" "Standard MIDI File" "RTTTL ring tone"
  "tones \\(CSV\\)" "song file" "from MIDI files and RTTTL ring tones|from a MIDI file or an RTTTL ring tone")

# check_format_words TEXT WHAT: TEXT names every format in and out.
check_format_words() {
  local words
  for words in "${FORMAT_WORDS[@]}"; do
    grep -qE "$words" <<<"$1" || fail "$2 does not say '$words'"
  done
}

log() { echo "[$(date +%T)] $*" >&2; }
fail() {
  log "FAIL: $*"
  exit 1
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh test)"
  done
}

[ -n "${ZIVOLO_SOURCE_DIR:-}" ] && [ -f "$ZIVOLO_SOURCE_DIR/CMakeLists.txt" ] ||
  fail "ZIVOLO_SOURCE_DIR does not name the source tree"
ZIVOLO_BUILD_JOBS=${ZIVOLO_BUILD_JOBS:-4}
export ZIVOLO_BUILD_JOBS

# The version the build declares, read from the source, not from the programs.
project_version() {
  sed -n 's/^project(zivolo VERSION \([0-9.]*\).*/\1/p' "$ZIVOLO_SOURCE_DIR/CMakeLists.txt"
}

# check_stripped FILE: no symbol table left.
check_stripped() {
  file -b "$1" | grep -q ', stripped' || fail "$1 is not stripped: $(file -b "$1")"
}

# check_desktop_files ROOT PREFIX: what the install under ROOT (a DESTDIR or
# /) wrote for PREFIX, the prefix the programs run from.
check_desktop_files() {
  local root=$1 prefix=$2 size page
  local entry=$root$prefix/share/applications/$APP_ID.desktop
  [ -f "$entry" ] || fail "no desktop entry at $entry"
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
  grep -qxF "Exec=$prefix/bin/zivolo" "$entry" || fail "Exec is not $prefix/bin/zivolo: $(grep Exec "$entry")"
  grep -qxF "TryExec=$prefix/bin/zivolo" "$entry" || fail "TryExec is not $prefix/bin/zivolo"
  grep -qxF "Icon=$APP_ID" "$entry" || fail "the entry names another icon"
  for size in "${ICON_SIZES[@]}"; do
    local icon=$root$prefix/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png
    file -b "$icon" | grep -q "^PNG image data, $size x $size," ||
      fail "$icon is not a $size x $size PNG: $(file -b "$icon" 2>&1)"
  done
  local metainfo=$root$prefix/share/metainfo/$APP_ID.metainfo.xml
  appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli rejects $metainfo"
  grep -qF "<release version=\"$(project_version)\"" "$metainfo" ||
    fail "$metainfo does not name version $(project_version) as its release"
  check_format_words "$(tr -s ' \n' ' ' <"$metainfo")" "$metainfo"
  # The screenshot is the start screen, at its own size.
  grep -qE '<image type="source" width="640" height="480">https://[^<]*/start-screen\.png</image>' \
    "$metainfo" || fail "$metainfo has no screenshot of the start screen"
  file -b "$ZIVOLO_SOURCE_DIR/docs/start-screen.png" | grep -q '^PNG image data, 640 x 480,' ||
    fail "docs/start-screen.png is not the 640 x 480 start screen"
  for page in "${MAN_PAGES[@]}"; do
    local path=$root$prefix/share/man/man1/$page.gz
    [ -f "$path" ] || fail "no man page $path"
    mandoc -T lint -W warning "$path" || fail "mandoc finds faults in $path"
    zcat "$path" | head -n 1 | grep -qF "\"Zivolo $(project_version)\"" ||
      fail "$path does not say version $(project_version)"
  done
}
