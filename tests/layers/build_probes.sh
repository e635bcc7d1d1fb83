#!/usr/bin/env bash
# Builds each probe of the layers and checks the outcome:
#
#   build_probes.sh BUILD_DIR TARGET|LIBRARY|HEADER|builds-or-fails...
#
# "fails" passes only when the build fails because HEADER cannot be found,
# so a probe broken in some other way does not pass for a refused include.
set -euo pipefail
build=${1:?usage: build_probes.sh BUILD_DIR PROBE...}
shift
[ $# -gt 0 ] || { echo "build_probes: no probes" >&2; exit 1; }
bad=0
for probe in "$@"; do
  IFS='|' read -r target library header expected <<<"$probe"
  status=0
  output=$(cmake --build "$build" --target "$target" 2>&1) || status=$?
  if [ "$expected" = builds ]; then
    if [ "$status" = 0 ]; then
      echo "ok: zivolo_$library includes $header"
    else
      echo "FAIL: zivolo_$library cannot include $header, which the layers allow:" >&2
      echo "$output" | grep -E 'error' | head -n 5 >&2
      bad=1
    fi
  elif [ "$status" != 0 ] && grep -qE "$header(: No such file or directory|' file not found)" <<<"$output"; then
    echo "ok: zivolo_$library cannot include $header"
  else
    echo "FAIL: zivolo_$library including $header: expected 'No such file', got status $status:" >&2
    echo "$output" | tail -n 5 >&2
    bad=1
  fi
done
exit "$bad"
