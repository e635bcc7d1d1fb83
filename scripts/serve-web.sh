#!/usr/bin/env bash
# Serves the web page on this machine only:
#
#   scripts/serve-web.sh [DIR] [PORT]      (defaults: build-web/site 8080)
#
# with the headers that give the page cross-origin isolation (the program's
# worker shares memory with the page and its audio worklet).
set -euo pipefail
dir=${1:-$(dirname "$0")/../build-web/site}
port=${2:-8080}
[ -f "$dir/index.html" ] || {
  echo "serve-web.sh: no page in $dir (run scripts/build-web.sh first)" >&2
  exit 1
}
exec /usr/bin/python3 "$(dirname "$0")/serve_web.py" "$dir" "$port"
