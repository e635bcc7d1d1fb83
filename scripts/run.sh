#!/usr/bin/env bash
# Sets everything up and starts Zivolo. Its song.txt is the one in the folder
# this command is run from.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$top/build/zivolo"
