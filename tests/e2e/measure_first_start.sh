#!/usr/bin/env bash
# Measures a first start from a fresh clone (not a test; figures for notes):
# for each REPOSITORY@BRANCH, clones it into a new folder, runs its
# scripts/run.sh under a private Xvfb (with the packages already installed,
# the time is the build's) and waits for the start screen, pixel for pixel.
# ROUNDS (default 2) rounds, the checkouts taking turns, so a load on the
# machine falls on all of them alike.
#
#   START_SCREEN_PPM=build/start_screen_ppm CONTROL_LAYOUT=build/tests/e2e/control_layout \
#     tests/e2e/measure_first_start.sh \
#     /work/main@main .@i11a
readonly ROUNDS=${ROUNDS:-2}
[ $# -ge 1 ] || {
  echo "usage: tests/e2e/measure_first_start.sh REPOSITORY@BRANCH..." >&2
  exit 2
}
# lib.sh wants a program; the real one is each clone's run.sh, set below.
ZIVOLO_BIN=/bin/true
source "$(dirname "$0")/lib.sh"
require_tools
[ -n "${START_SCREEN_PPM:-}" ] && [ -x "$START_SCREEN_PPM" ] ||
  fail "START_SCREEN_PPM must name the start screen tool: the start screen is recognised by it"

now_ms() { date +%s%3N; }

start_xvfb 640x480x24
"$START_SCREEN_PPM" "$E2E_TMP/start.ppm"
screen_image_of "$E2E_TMP/start.ppm" "$E2E_TMP/expected.png"

for round in $(seq "$ROUNDS"); do
  for checkout in "$@"; do
    repository=${checkout%@*} branch=${checkout##*@}
    clone=$E2E_TMP/clone-$round-$branch
    git clone -q --branch "$branch" "$repository" "$clone"
    ZIVOLO_BIN=$clone/scripts/run.sh
    started=$(now_ms)
    start_zivolo
    wait_for_screen "$E2E_TMP/expected.png" 600
    elapsed=$(($(now_ms) - started))
    echo "round $round, $checkout: start screen after $((elapsed / 1000)).$(printf '%03d' $((elapsed % 1000))) s"
    kill -TERM "$APP_PID"
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=""
    rm -rf "$clone"
  done
done
