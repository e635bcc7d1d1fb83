#!/usr/bin/env bash
# Makes a built page an installable app that works offline; scripts/build-web.sh
# runs it on the site it has just filled:
#
#   scripts/web-app.sh SITE_DIR ICON_PNG
#
# It draws the app's icons with ICON_PNG, the desktop's icon tool (built
# natively by build-web.sh), copies the manifest, and writes the service
# worker with the build's name (a hash of every other file of the site) and
# the list of files it keeps for offline use.
#
# zivolo-app.js registers the worker. On the first visit to a host that
# sends no isolation headers the program cannot run yet: once the worker is
# ready, the page loads itself again through it, once a tab at most; a worker
# that takes over a page it already controlled is a new build, and the page
# says so.
#
# The worker keeps every file of one build in a cache named after the build,
# so the page opens with no server once it has been opened, and it answers
# with the cross-origin isolation headers the program's shared memory needs,
# so a static host that sends none serves the page too. A new build is a new
# worker script, which the browser installs beside the old one on the next
# visit; it takes over at once and drops the old build's cache, and the page
# shows the new build from its next load on (an open page keeps running what
# it loaded).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
icon_png=$2
[ -f "$out/index.html" ] || { echo "web-app.sh: no page in $out" >&2; exit 1; }
[ -x "$icon_png" ] || { echo "web-app.sh: no icon tool at $icon_png" >&2; exit 1; }

# The desktop's icon sizes (cmake/Install.cmake), each drawn by the same
# tool and listed in the manifest.
sizes=$(sed -n 's/^set(ZIVOLO_ICON_SIZES \(.*\))$/\1/p' cmake/Install.cmake)
[ -n "$sizes" ] || { echo "web-app.sh: no ZIVOLO_ICON_SIZES in cmake/Install.cmake" >&2; exit 1; }
icons=()
for size in $sizes; do
  "$icon_png" "$out/icon-$size.png" "$size"
  icons+=("{ \"src\": \"icon-$size.png\", \"sizes\": \"${size}x$size\", \"type\": \"image/png\", \"purpose\": \"any\" }")
done
list=$(printf ',\n    %s' "${icons[@]}")
manifest=$(<web/manifest.webmanifest)
printf '%s\n' "${manifest/@ZIVOLO_ICONS@/${list:6}}" >"$out/manifest.webmanifest"

# The build's name and its files: everything in the site but the worker
# itself, in a fixed order, so the same build always has the same name.
rm -f "$out/zivolo-sw.js"
files=$(cd "$out" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
build=$(cd "$out" && printf '%s\n' "$files" | xargs sha256sum | sha256sum | cut -c1-16)
list=$(printf '%s\n' "$files" | paste -sd, - | sed "s/,/', '/g")
# Its comments stay in the source: whole comment lines are left out.
sed -e "s/@ZIVOLO_BUILD@/$build/" -e "s/@ZIVOLO_FILES@/$list/" -e '/^ *\/\//d' \
  web/zivolo-sw.js >"$out/zivolo-sw.js"
echo "web-app.sh: build $build, $(printf '%s\n' "$files" | wc -l) files kept for offline use"
