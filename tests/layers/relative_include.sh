#!/usr/bin/env bash
# A relative include across folders fails the build. In a copy of the tree,
# a source of music/ that includes "../song/SongList.h", which the compiler
# would find beside it although music/ links nothing of song/, stops the
# build of the music library with a line that names the file and the
# include.
#
#   relative_include.sh SOURCE_DIR
set -euo pipefail
source=${1:?usage: relative_include.sh SOURCE_DIR}
[ -f "$source/CMakeLists.txt" ] && [ -d "$source/src/music" ] ||
  { echo "relative_include: no source tree at $source" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/tree"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/tree" -xf -
probe=$work/tree/src/music/RelativeInclude.cpp
printf '#include "../song/SongList.h"\n' >"$probe"

cmake -S "$work/tree" -B "$work/build" -DZIVOLO_BUILD_TESTS=OFF \
  -DZIVOLO_BUILD_BENCHMARKS=OFF >/dev/null
status=0
output=$(cmake --build "$work/build" --target zivolo_music 2>&1) || status=$?
# CMake wraps its messages: the check's line is looked for with the breaks
# and indents taken out.
if [ "$status" != 0 ] && tr -s ' \n' '  ' <<<"$output" |
  grep -qF "$probe:1: #include \"../song/SongList.h\": an include may not go up"; then
  echo "ok: the build of zivolo_music stops at a source that includes ../song/SongList.h"
else
  echo "FAIL: a source of music/ including ../song/SongList.h: expected the build to stop at it, got status $status:" >&2
  echo "$output" | tail -n 8 >&2
  exit 1
fi
