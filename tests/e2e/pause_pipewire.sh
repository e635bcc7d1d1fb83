#!/usr/bin/env bash
# The first click after a pause through PipeWire, its null sink suspending
# when unused (after 1 s) and the recorder's link passive, so nothing holds
# the sink awake: through SDL's pipewire driver and through PipeWire's
# PulseAudio layer. The click comes with the pointer's first move after 4 s
# and after 70 s; each preview is heard, whole, at its pitch, with nothing
# on stderr.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sound_servers.sh"
require_tools
require_sound_tools pw-cli

SINK_SUSPEND_SECONDS=1
# SDL driver, then PipeWire's layer.
for entry in "pipewire -" "pulseaudio pulse"; do
  read -r driver layer <<<"$entry"
  [ "$layer" != - ] || layer=""
  start_pipewire 48000 1 S16LE $layer
  play_after_pauses "$driver" 4 70
  log "PipeWire, SDL's $driver driver: every preview after a pause heard"
  stop_sound_servers
done
log "PASS"
