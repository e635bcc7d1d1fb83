#!/usr/bin/env bash
# Without a sound card or sound server, and SDL left to choose its sound
# driver, the program says in one line of its own that it plays silently,
# and nothing else reaches stderr: not ALSA's failures, not libpulse's
# complaints about the session's runtime folder (missing, someone else's,
# or no home folder at all).
#
# A machine with a sound card runs the test with /dev/snd hidden by an empty
# folder in a mount namespace of its own.
if [ -e /dev/snd ] && [ -z "${ZIVOLO_SOUND_CARDS_HIDDEN:-}" ]; then
  namespace=(unshare --mount --propagation private)
  [ "$(id -u)" = 0 ] || namespace=(unshare --map-root-user --mount --propagation private)
  exec "${namespace[@]}" env ZIVOLO_SOUND_CARDS_HIDDEN=1 \
    bash -c 'mount -t tmpfs none /dev/snd && exec bash "$0"' "$0"
fi
source "$(dirname "$0")/lib.sh"
require_tools
[ ! -e /dev/snd ] || [ -z "$(ls -A /dev/snd)" ] || fail "the sound cards could not be hidden"

readonly ONE_LINE='^zivolo: no audio device \(.+\); playing silently$'

# No server to find: a private X server (none announces a sound server on
# it), no server named in the environment.
unset PULSE_SERVER PIPEWIRE_REMOTE XDG_RUNTIME_DIR
mkdir -p "$E2E_TMP/empty-runtime" "$E2E_TMP/others-runtime" "$E2E_TMP/home"
chmod 700 "$E2E_TMP/empty-runtime" "$E2E_TMP/others-runtime"
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$E2E_TMP/others-runtime"
  others=$E2E_TMP/others-runtime
else
  others=/
fi

# Case name, then the environment the program gets (SDL_AUDIODRIVER empty:
# SDL's own order of drivers).
cases=(
  "no runtime folder|SDL_AUDIODRIVER= HOME=$E2E_TMP/home"
  "an empty runtime folder|SDL_AUDIODRIVER= HOME=$E2E_TMP/home XDG_RUNTIME_DIR=$E2E_TMP/empty-runtime"
  "a runtime folder that does not exist|SDL_AUDIODRIVER= HOME=$E2E_TMP/home XDG_RUNTIME_DIR=$E2E_TMP/missing"
  "someone else's runtime folder|SDL_AUDIODRIVER= HOME=$E2E_TMP/home XDG_RUNTIME_DIR=$others"
  "no home folder|SDL_AUDIODRIVER= HOME=/nonexistent"
)

start_xvfb 640x480x24
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  read -r -a environment <<<"${entry#*|}"
  start_zivolo "${environment[@]}"
  wait_for_window
  kill -TERM "$APP_PID"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "$name: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
  lines=$(wc -l <"$E2E_TMP/zivolo.err")
  if [ "$lines" != 1 ] || ! grep -Eq "$ONE_LINE" "$E2E_TMP/zivolo.err"; then
    log "$name: stderr ($lines lines):"
    cat "$E2E_TMP/zivolo.err" >&2
    fail "$name: stderr is not the one line that says the program plays silently"
  fi
  log "$name: $(zivolo_stderr)"
done
