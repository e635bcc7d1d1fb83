#!/usr/bin/env bash
# The arrows between the subsystems of src/, as the sources' includes draw
# them, must be exactly the layers of the design: none missing (a layer that
# is no longer used is worth a look) and none more. base, at the bottom, has
# no arrow out.
#
#   include_graph.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: include_graph.sh SOURCE_DIR}/src
[ -d "$src" ] || { echo "include_graph: no folder $src" >&2; exit 1; }

readonly EXPECTED="convert -> music
convert -> song
mouse -> platform
music -> base
platform/sdl -> music
platform/sdl -> platform
platform/web -> music
platform/web -> platform
render -> base
render -> convert
render -> music
render -> song
render -> songfile
screen -> platform
shell -> base
shell -> mouse
shell -> music
shell -> platform
shell -> screen
shell -> song
shell -> songfile
song -> music
songfile -> base
songfile -> music
songfile -> song"

# The subsystem of a path below src/: each platform below platform/ is one
# of its own.
subsystem() {
  case $1 in
    platform/sdl/*) echo platform/sdl ;;
    platform/web/*) echo platform/web ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

actual=$(
  cd "$src"
  files=$(find . -mindepth 2 \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||' | sort)
  [ -n "$files" ] || { echo "include_graph: no sources under $src" >&2; exit 1; }
  for file in $files; do
    from=$(subsystem "$file")
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
      while read -r header; do
        to=$(subsystem "$header")
        [ -n "$to" ] && [ "$to" != "$from" ] && echo "$from -> $to"
      done
  done | sort -u
)
if [ "$actual" != "$EXPECTED" ]; then
  echo "include_graph: the includes between subsystems differ from the layers:" >&2
  diff <(echo "$EXPECTED") <(echo "$actual") | sed -n 's/^</  missing:/p; s/^>/  against the layers:/p' >&2
  exit 1
fi
echo "include_graph: $(echo "$actual" | wc -l) arrows, exactly the layers"
